#!/usr/bin/env python3
"""The window as assistive technology reaches it, over AT-SPI on a private
session bus (tests/check_atspi.sh starts one, with a virtual display): a
screen reader's or a switch's actions, never the mouse.

Tramonel starts with a form on its command line, as the file manager's
"Abrir con" does. Through AT-SPI actions alone: the lock panel shows the
form chosen, its action button locks it, the result box's "Mostrar en la
carpeta" asks the file manager (a stand-in that owns
org.freedesktop.FileManager1 on this bus) to show the written copy, and
then each sidebar button opens its tool through its toggle action."""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import Gio, GLib

program = sys.argv[1]
work = tempfile.mkdtemp()
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FALLO:", what)


def form_pdf(path):
    """One page with one text field, its cross-reference table exact."""
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /V (Ana) /Rect [20 200 200 230] /P 3 0 R /F 4 >>",
    ]
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


# The stand-in file manager: records what it is asked to show.
shown = []
interface = Gio.DBusNodeInfo.new_for_xml("""
<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
</interface></node>""").interfaces[0]


def on_call(connection, sender, path, iface, method, parameters, invocation):
    shown.extend(parameters.unpack()[0])
    invocation.return_value(None)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/org/freedesktop/FileManager1", interface, on_call, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE, None, None)


def pump(seconds):
    """Answers D-Bus calls for `seconds`."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.05)


def wait_for(find, what, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        pump(0.2)
    failures.append("no apareció: " + what)
    print("FALLO: no apareció:", what)
    return None


def descendants(node):
    stack = [node]
    while stack:
        item = stack.pop()
        if item is None:
            continue
        yield item
        try:
            stack.extend(item[i] for i in range(item.childCount))
        except Exception:
            pass


def app():
    for candidate in pyatspi.Registry.getDesktop(0):
        if candidate is not None and candidate.name == "tramonel":
            return candidate
    return None


def named(role, name, description=None):
    def find():
        root = app()
        if root is None:
            return None
        for item in descendants(root):
            try:
                if (item.getRoleName() == role and item.name == name and item.getState().contains(pyatspi.STATE_SHOWING)
                        and description in (None, item.description)):
                    return item
            except Exception:
                pass
        return None
    return find


def act(item, action):
    """Runs the accessible action named `action` of `item`, as a screen reader does."""
    actions = item.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    check(action in names, "«%s» no ofrece la acción %s (ofrece %s)" % (item.name, action, names))
    if action in names:
        actions.doAction(names.index(action))


form = os.path.join(work, "solicitud.pdf")
form_pdf(form)
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", HOME=work)
process = subprocess.Popen([program, form], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    # Handed to the program, the form waits in the lock panel; nothing was written yet.
    wait_for(named("label", "PDF elegido", "solicitud.pdf"), "el PDF elegido en el panel de bloqueo")
    check(not os.path.exists(os.path.join(work, "solicitud_bloqueado_fijo.pdf")), "se escribió algo antes de pulsar el botón")
    heading = wait_for(named("label", "Tramonel"), "el título de la barra lateral, sin emoji")

    button = wait_for(named("push button", "Fijar Contenido y Bloquear"), "el botón de bloquear")
    if button:
        act(button, "Press")
    folder = wait_for(named("push button", "Mostrar en la carpeta"), "el botón «Mostrar en la carpeta» del cuadro de éxito")
    check(named("push button", "Abrir el PDF")() is not None, "el cuadro de éxito no tiene «Abrir el PDF»")
    if folder:
        act(folder, "Press")
        written = "file://" + os.path.join(work, "solicitud_bloqueado_fijo.pdf")
        wait_for(lambda: written in shown, "la petición al gestor de archivos de mostrar " + written)
        check(shown == [written], "el gestor de archivos recibió %s" % shown)

    # Each tool opens through its button's accessible action.
    for tool, title in (("Combinar PDFs", "Combinador secuencial de PDFs"), ("Convertir a PDF", "Conversor Office a PDF"),
                        ("Bloquear PDF", "Bloqueador y Aplanador de PDFs")):
        nav = wait_for(named("check box", tool), "el botón " + tool)
        if nav:
            act(nav, "Toggle")
            wait_for(named("label", title), "el panel «%s» tras la acción de %s" % (title, tool))
finally:
    process.kill()
    process.wait()

if failures:
    sys.exit(1)
print("AT-SPI: the form handed over, locked, shown in its folder, and the three tools opened, by accessible actions alone")
