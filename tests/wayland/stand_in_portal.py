#!/usr/bin/python3
"""A stand-in desktop portal on the bus named by DBUS_SESSION_BUS_ADDRESS: RemoteDesktop, its version
and answers chosen by the test (STANDIN_RD_VERSION, STANDIN_START=grant|decline|refuse, STANDIN_TOKENS:
the restore tokens it accepts). STANDIN_CLIPBOARD=grant|refuse adds the Clipboard interface, with a
desktop clipboard served through real pipes (absent: no such interface). Every call is logged as one
JSON line to argv[1]; org.parlo.test.StandIn lets the test close the sessions as a desktop does,
change the answer to Start, and copy or paste as other applications do.
Prints "ready" once it owns its name."""
import json, os, sys, threading
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
LOG = open(sys.argv[1], 'a', buffering=1)
RD = 'org.freedesktop.portal.RemoteDesktop'
CB = 'org.freedesktop.portal.Clipboard'
PATH = '/org/freedesktop/portal/desktop'


def log(**entry):
    LOG.write(json.dumps(entry) + '\n')


def plain(value):
    if isinstance(value, (dbus.Dictionary, dict)): return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, list)): return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean): return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32, dbus.Int64, dbus.UInt64)): return int(value)
    return str(value)


class Session(dbus.service.Object):
    def __init__(self, bus, path, owner):
        super().__init__(bus, path)
        self.path, self.owner, self.started, self.clipboard = path, owner, False, False

    @dbus.service.method('org.freedesktop.portal.Session', in_signature='', out_signature='')
    def Close(self):
        log(call='Close', session=self.path)
        portal.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal('org.freedesktop.portal.Session', signature='a{sv}')
    def Closed(self, details): pass


class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, code, results): pass


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus, self.sessions, self.requests = bus, {}, []
        self.version = int(os.environ.get('STANDIN_RD_VERSION', '2'))
        self.answer = os.environ.get('STANDIN_START', 'grant')  # grant | decline | refuse
        self.valid_tokens, self.issued = set(os.environ.get('STANDIN_TOKENS', '').split()), 0
        self.clipboard = os.environ.get('STANDIN_CLIPBOARD')  # None | grant | refuse
        # The desktop's clipboard: its owner (a session's path, 'other' or None) and [(type, bytes)]
        # for another application's contents, or the types a session offers.
        self.selection_owner, self.selection, self.serial, self.transfers = None, [], 0, {}

    def respond(self, sender, options, code, results):
        token = str(options.get('handle_token', 'none'))
        path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), token)
        request = Request(self.bus, path)
        self.requests.append(request)
        GLib.timeout_add(int(os.environ.get('STANDIN_DELAY_MS', '10')),
                         lambda: (request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature='sv')),
                                  request.remove_from_connection(), False)[-1])
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface == RD and name == 'version': return dbus.UInt32(self.version)
        if interface == RD and name == 'AvailableDeviceTypes': return dbus.UInt32(7)
        if interface == CB and name == 'version' and self.clipboard: return dbus.UInt32(1)
        raise dbus.exceptions.DBusException('no such property', name='org.freedesktop.DBus.Error.UnknownProperty')

    @dbus.service.method(RD, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender=None):
        path = '/org/freedesktop/portal/desktop/session/%s/%s' % (sender[1:].replace('.', '_'), options['session_handle_token'])
        self.sessions[path] = Session(self.bus, path, sender)
        log(call='CreateSession', options=plain(options))
        return self.respond(sender, options, 0, {'session_handle': dbus.String(path)})

    @dbus.service.method(RD, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def SelectDevices(self, session, options, sender=None):
        log(call='SelectDevices', options=plain(options))
        self.sessions[str(session)].select = plain(options)
        return self.respond(sender, options, 0, {})

    @dbus.service.method(RD, in_signature='osa{sv}', out_signature='o', sender_keyword='sender')
    def Start(self, session, parent, options, sender=None):
        s = self.sessions[str(session)]
        token = s.select.get('restore_token')
        if token is not None and token not in self.valid_tokens:
            log(call='Start', answer='token rejected', token=token)
            return self.respond(sender, options, 2, {})
        self.valid_tokens.discard(token)
        log(call='Start', answer=self.answer, token=token)
        if self.answer != 'grant':
            return self.respond(sender, options, 1 if self.answer == 'decline' else 2, {})
        s.started = True
        results = {'devices': dbus.UInt32(1)}
        if s.clipboard:
            s.clipboard = self.clipboard == 'grant'
            results['clipboard_enabled'] = dbus.Boolean(s.clipboard)
            if s.clipboard and self.selection_owner: self.announce(s)()  # the current owner, as a desktop does
        if self.version >= 2 and s.select.get('persist_mode') == 2:
            self.issued += 1
            fresh = 'token-%d' % self.issued
            self.valid_tokens.add(fresh)
            results['restore_token'] = dbus.String(fresh)
        return self.respond(sender, options, 0, results)

    @dbus.service.method(RD, in_signature='oa{sv}iu')
    def NotifyKeyboardKeysym(self, session, options, keysym, state):
        s = self.sessions.get(str(session))
        if not s or not s.started:
            raise dbus.exceptions.DBusException('no started session', name='org.freedesktop.DBus.Error.AccessDenied')
        log(call='Key', keysym=int(keysym), down=bool(state))

    # The Clipboard portal. A desktop announces each change before it answers the call that made it,
    # or with STANDIN_ECHO=late a while after (past the client's next call).
    def announce(self, s):
        options = {}
        if self.selection_owner:
            options = {'mime_types': dbus.Array([t for t, _ in self.selection], signature='s'),
                       'session_is_owner': dbus.Boolean(self.selection_owner == s.path)}
        return lambda: self.SelectionOwnerChanged(dbus.ObjectPath(s.path), dbus.Dictionary(options, signature='sv'))

    def changed(self, late=False):
        for s in self.sessions.values():
            if not s.clipboard: continue
            emit = self.announce(s)
            if late: GLib.timeout_add(300, lambda emit=emit: (emit(), log(call='Told'), False)[-1])
            else: emit()

    def clipboard_session(self, session):
        s = self.sessions.get(str(session))
        if not s or not s.clipboard:
            raise dbus.exceptions.DBusException('clipboard not enabled', name='org.freedesktop.DBus.Error.AccessDenied')
        return s

    @dbus.service.method(CB, in_signature='oa{sv}')
    def RequestClipboard(self, session, options):
        log(call='RequestClipboard', started=self.sessions[str(session)].started)
        self.sessions[str(session)].clipboard = True

    @dbus.service.method(CB, in_signature='oa{sv}')
    def SetSelection(self, session, options):
        s = self.clipboard_session(session)
        types = [str(t) for t in options['mime_types']] if 'mime_types' in options else None
        log(call='SetSelection', mime_types=types)
        if types is not None:
            self.selection_owner, self.selection = s.path, [(t, None) for t in types]
        elif self.selection_owner == s.path:
            self.selection_owner, self.selection = None, []
        else:
            return
        self.changed(late=os.environ.get('STANDIN_ECHO') == 'late')

    @dbus.service.method(CB, in_signature='ou', out_signature='h')
    def SelectionWrite(self, session, serial):
        self.clipboard_session(session)
        mime = self.transfers.pop(int(serial))
        reader, writer = os.pipe()

        def take():
            data = b''
            with os.fdopen(reader, 'rb') as source:
                data = source.read()
            log(call='Pasted', type=mime, hex=data.hex())
        threading.Thread(target=take, daemon=True).start()
        fd = dbus.types.UnixFd(writer)
        os.close(writer)
        return fd

    @dbus.service.method(CB, in_signature='oub')
    def SelectionWriteDone(self, session, serial, success):
        log(call='SelectionWriteDone', success=bool(success))

    @dbus.service.method(CB, in_signature='os', out_signature='h')
    def SelectionRead(self, session, mime):
        s = self.clipboard_session(session)
        log(call='SelectionRead', type=str(mime))
        if self.selection_owner in (None, s.path):
            # A session reads its own offer from itself.
            raise dbus.exceptions.DBusException('nothing to read', name='org.freedesktop.DBus.Error.Failed')
        data = dict(self.selection)[str(mime)]
        reader, writer = os.pipe()

        def give():
            with os.fdopen(writer, 'wb') as sink:
                try: sink.write(data)
                except BrokenPipeError: pass
        threading.Thread(target=give, daemon=True).start()
        fd = dbus.types.UnixFd(reader)
        os.close(reader)
        return fd

    @dbus.service.signal(CB, signature='oa{sv}')
    def SelectionOwnerChanged(self, session, options): pass

    @dbus.service.signal(CB, signature='osu')
    def SelectionTransfer(self, session, mime, serial): pass

    # What the test drives.
    @dbus.service.method('org.parlo.test.StandIn', in_signature='asas')
    def Copy(self, types, hex_data):
        """Another application copies: its types in order, each with its bytes in hexadecimal."""
        self.selection_owner = 'other'
        self.selection = [(str(t), bytes.fromhex(str(d))) for t, d in zip(types, hex_data)]
        self.changed()

    @dbus.service.method('org.parlo.test.StandIn', in_signature='su')
    def CopyLarge(self, mime, size):
        self.selection_owner, self.selection = 'other', [(str(mime), b'x' * int(size))]
        self.changed()

    @dbus.service.method('org.parlo.test.StandIn', in_signature='s')
    def Paste(self, mime):
        """The focused application pastes `mime`: logged as Pasted once it has the bytes."""
        owner = self.sessions.get(self.selection_owner)
        if owner is None:
            data = dict(self.selection).get(str(mime)) or b''
            return log(call='Pasted', type=str(mime), hex=data.hex())
        self.serial += 1
        self.transfers[self.serial] = str(mime)
        self.SelectionTransfer(dbus.ObjectPath(owner.path), mime, dbus.UInt32(self.serial))

    @dbus.service.method('org.parlo.test.StandIn', in_signature='')
    def CloseSessions(self):
        for path, s in list(self.sessions.items()):
            s.Closed(dbus.Dictionary({}, signature='sv'))
            s.remove_from_connection()
            del self.sessions[path]
        log(call='ClosedByDesktop')

    @dbus.service.method('org.parlo.test.StandIn', in_signature='s')
    def SetStartAnswer(self, answer):
        self.answer = str(answer)  # what the user says to the next Start: grant | decline | refuse


bus = dbus.SessionBus()
portal = Portal(bus)
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus, do_not_queue=True)
print('ready', flush=True)
GLib.MainLoop().run()
