#!/usr/bin/python3
"""A stand-in desktop portal on the bus named by DBUS_SESSION_BUS_ADDRESS: RemoteDesktop, its version
and answers chosen by the test (STANDIN_RD_VERSION, STANDIN_START=grant|decline|refuse, STANDIN_TOKENS:
the restore tokens it accepts). Every call is logged as one JSON line to argv[1];
org.parlo.test.StandIn lets the test close the sessions as a desktop does and change the answer to Start.
Prints "ready" once it owns its name."""
import json, os, sys
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
LOG = open(sys.argv[1], 'a', buffering=1)
RD = 'org.freedesktop.portal.RemoteDesktop'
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
        self.path, self.owner, self.started = path, owner, False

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

    # What the test drives.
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
