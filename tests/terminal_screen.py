#!/usr/bin/env python3
"""What a real terminal engine shows for a run's bytes.

Reads every byte a program wrote to its terminal from standard input, feeds
them to VTE (the engine of GNOME Terminal, Tilix, Terminator and most Linux
desktop terminals) in an offscreen window, on an X server of its own, and
prints the window title ("no title" when none was set, else "title: " and
the title) and then the screen, one line a row, blanks at the ends of rows
dropped.

    terminal_screen.py COLUMNS ROWS <bytes

Needs Xvfb and VTE's GObject bindings: Debian's xvfb, python3-gi,
gir1.2-vte-2.91 and gir1.2-gtk-3.0. Run it with the system's Python, which
has the bindings.
"""

import os
import subprocess
import sys
import time


def start_x_server():
    """An Xvfb of this run's own; it names its display on a pipe."""
    read_end, write_end = os.pipe()
    try:
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "2000x2000x24"],
            pass_fds=(write_end,),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
    except FileNotFoundError:
        sys.exit("terminal_screen.py: no Xvfb (Debian: xvfb)")
    os.close(write_end)
    display = b""
    while not display.endswith(b"\n"):
        byte = os.read(read_end, 1)
        if not byte:
            sys.exit("terminal_screen.py: Xvfb did not start")
        display += byte
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + display.decode().strip()
    return server


def main():
    columns, rows = int(sys.argv[1]), int(sys.argv[2])
    fed = sys.stdin.buffer.read()
    server = start_x_server()
    try:
        import gi

        gi.require_version("Gtk", "3.0")
        gi.require_version("Vte", "2.91")
        from gi.repository import GLib, Gtk, Vte

        # Reading the text with VTE 0.70 warns that its attributes are
        # asked for; the bindings always ask.
        GLib.log_set_handler("VTE", GLib.LogLevelFlags.LEVEL_WARNING, lambda *_: None, None)

        terminal = Vte.Terminal()
        window = Gtk.OffscreenWindow()
        window.add(terminal)
        window.show_all()
        # A window smaller than the terminal's size shrinks the terminal,
        # and every row would wrap.
        padding = terminal.get_style_context().get_padding(terminal.get_state_flags())
        terminal.set_size_request(
            columns * terminal.get_char_width() + padding.left + padding.right,
            rows * terminal.get_char_height() + padding.top + padding.bottom,
        )
        terminal.set_size(columns, rows)

        context = GLib.MainContext.default()

        # VTE 0.72 added get_text_range_format; from 0.76 get_text_range is
        # deprecated, and 0.80 returns nothing from it. Both end the last row
        # before the end column, so the columns' count reads it whole.
        if hasattr(terminal, "get_text_range_format"):

            def text_range(top):
                return terminal.get_text_range_format(Vte.Format.TEXT, top, 0, top + rows - 1, columns)[0]

        else:

            def text_range(top):
                return terminal.get_text_range(top, 0, top + rows - 1, columns, None)[0]

        def screen():
            return text_range(int(terminal.get_vadjustment().get_value()))

        # VTE takes fed bytes in on a timer of its own: the loop runs until
        # the screen has stopped changing for a while.
        terminal.feed(fed)
        shown, steady_since, start = None, time.monotonic(), time.monotonic()
        while time.monotonic() - start < 30:
            while context.pending():
                context.iteration(False)
            now = screen()
            if now != shown:
                shown, steady_since = now, time.monotonic()
            elif time.monotonic() - steady_since > 0.5:
                break
            time.sleep(0.01)
        if shown is None:
            sys.exit("terminal_screen.py: VTE %d.%d gave no text" % (Vte.get_major_version(), Vte.get_minor_version()))
        if terminal.get_column_count() != columns or terminal.get_row_count() != rows:
            sys.exit(
                "terminal_screen.py: the terminal is %dx%d, not %dx%d"
                % (terminal.get_column_count(), terminal.get_row_count(), columns, rows)
            )

        # VTE 0.78 keeps the title as a terminal property and deprecates
        # get_window_title.
        if hasattr(Vte, "TERMPROP_XTERM_TITLE"):
            title = terminal.get_termprop_string(Vte.TERMPROP_XTERM_TITLE)[0]
        else:
            title = terminal.get_window_title()
        out = "title: %s\n" % title if title else "no title\n"
        out += "".join(line.rstrip(" ") + "\n" for line in shown.split("\n")[:rows])
        sys.stdout.buffer.write(out.encode("utf-8"))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
