#!/usr/bin/python3
"""A stand-in for the desktop's GlobalShortcuts portal on the session bus the test gives it, for the
answers a real desktop here cannot give. usage: stand_in_shortcuts_portal.py VERSION
Reads commands on stdin, one a line:
  respond METHOD CODE   the next METHOD answers with CODE (0 accepted, 1 cancelled, 2 refused)
  assign TRIGGER        the trigger the desktop assigns from now on ('-' none; default: the preferred one)
  activated | deactivated | changed   emits that signal for push-to-talk on the last session
  close                 the desktop closes the session
  quit                  leaves the bus
Prints 'ready' once it owns the name, then one line per call it gets: METHOD and what mattered."""
import sys, dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
GS = 'org.freedesktop.portal.GlobalShortcuts'
PATH = '/org/freedesktop/portal/desktop'
version = int(sys.argv[1])
bus = dbus.SessionBus()
loop = GLib.MainLoop()
responses = {}
state = {'assign': None, 'session': None, 'preferred': '', 'shortcuts': {}}
keep = []


def say(*words):
    print(*words, flush=True)


class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    @dbus.service.method('org.freedesktop.portal.Session')
    def Close(self):
        say('Close')

    @dbus.service.signal('org.freedesktop.portal.Session', signature='a{sv}')
    def Closed(self, details):
        pass


def answer(method, sender, options, results):
    token = str(options.get('handle_token', 'none'))
    path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), token)
    request = Request(bus, path)
    keep.append(request)
    code = responses.pop(method, 0)
    # The answer comes after the call returns, as a real portal's does.
    GLib.timeout_add(20, lambda: (request.Response(dbus.UInt32(code), dbus.Dictionary(results if code == 0 else {}, signature='sv')), False)[1])
    return dbus.ObjectPath(path)


def listed():
    trigger = state['assign'] if state['assign'] is not None else state['preferred']
    return dbus.Array([dbus.Struct((sid, dbus.Dictionary({'description': d, 'trigger_description': trigger}, signature='sv')))
                       for sid, d in state['shortcuts'].items()], signature='(sa{sv})')


def remember(shortcuts):
    for sid, props in shortcuts:
        state['shortcuts'][str(sid)] = str(props.get('description', ''))
        state['preferred'] = str(props.get('preferred_trigger', ''))
        say('shortcut', sid, 'preferred_trigger=' + state['preferred'])


class Portal(dbus.service.Object):
    @dbus.service.method(GS, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender):
        say('CreateSession', 'token=' + str(options.get('session_handle_token', '')))
        remember(options.get('shortcuts', []))
        state['session'] = '/org/freedesktop/portal/desktop/session/%s/%s' % (
            sender[1:].replace('.', '_'), options.get('session_handle_token', 's'))
        if not any(isinstance(o, Session) and o._object_path == state['session'] for o in keep):
            keep.append(Session(bus, state['session']))
        results = {'session_handle': state['session']}
        if version == 1 and state['shortcuts']:
            results['shortcuts'] = listed()
        return answer('CreateSession', sender, options, results)

    @dbus.service.method(GS, in_signature='oa(sa{sv})sa{sv}', out_signature='o', sender_keyword='sender')
    def BindShortcuts(self, session, shortcuts, parent, options, sender):
        say('BindShortcuts')
        remember(shortcuts)
        return answer('BindShortcuts', sender, options, {'shortcuts': listed()})

    @dbus.service.method(GS, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def ListShortcuts(self, session, options, sender):
        say('ListShortcuts')
        return answer('ListShortcuts', sender, options, {'shortcuts': listed()})

    @dbus.service.method(GS, in_signature='osa{sv}', out_signature='')
    def ConfigureShortcuts(self, session, parent, options):
        if version < 2:
            raise dbus.exceptions.DBusException('no such method', name='org.freedesktop.DBus.Error.UnknownMethod')
        say('ConfigureShortcuts', session == state['session'])

    @dbus.service.signal(GS, signature='osta{sv}')
    def Activated(self, session, sid, timestamp, options):
        pass

    @dbus.service.signal(GS, signature='osta{sv}')
    def Deactivated(self, session, sid, timestamp, options):
        pass

    @dbus.service.signal(GS, signature='oa(sa{sv})')
    def ShortcutsChanged(self, session, shortcuts):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface == GS and name == 'version':
            return dbus.UInt32(version)
        raise dbus.exceptions.DBusException('no property', name='org.freedesktop.DBus.Error.InvalidArgs')


portal = Portal(bus, PATH)


def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if not words:
        return True
    session = dbus.ObjectPath(state['session'] or '/')
    empty = dbus.Dictionary({}, signature='sv')
    if words[0] == 'respond':
        responses[words[1]] = int(words[2])
    elif words[0] == 'assign':
        state['assign'] = '' if words[1] == '-' else words[1]
    elif words[0] == 'activated':
        portal.Activated(session, 'push-to-talk', dbus.UInt64(0), empty)
    elif words[0] == 'deactivated':
        portal.Deactivated(session, 'push-to-talk', dbus.UInt64(0), empty)
    elif words[0] == 'changed':
        portal.ShortcutsChanged(session, listed())
    elif words[0] == 'close':
        for obj in [o for o in keep if isinstance(o, Session) and o._object_path == state['session']]:
            obj.Closed(empty)
            obj.remove_from_connection()
            keep.remove(obj)
    elif words[0] == 'quit':
        loop.quit()
        return False
    say('done', words[0])
    return True


name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus, do_not_queue=True)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
say('ready')
loop.run()
