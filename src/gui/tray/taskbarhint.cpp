/*
 * Marks an X11 window with the two states that keep it out of the task list and the pager. The
 * path depends on whether the window is visible: a hidden one has its state property rewritten
 * directly, a visible one has a request sent to the root window. Both paths use the same three
 * atoms and share the final flush.
 */
#include "tray/taskbarhint.h"

#include <QGuiApplication>
#include <QList>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>

namespace ZAV {

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // Waits for the X server's answer. The 0 asks it to create the atom if the name is new, so
    // XCB_ATOM_NONE here means that the request failed.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

} // namespace

void TaskbarHint::keepOutOfTaskbar(QWindow *window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // winId() creates the native window if there is none yet, so the property has a window to sit
    // on even before the first showing.
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = internAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE || skipPager == XCB_ATOM_NONE)
        return;

    if (!window->isVisible()) {
        // Before the window is mapped the property itself is the request; the toolkit keeps
        // the states it finds there when it maps the window.
        QList<xcb_atom_t> atoms;
        // The write below replaces the whole list, so the states already set must be read first or
        // they would be lost.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024),
            nullptr);
        // A property that was never set comes back with another type and format 0, which leaves
        // the list empty.
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            // The length is in bytes: 12 bytes are three atoms.
            const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            for (int i = 0; i < count; ++i)
                atoms.append(data[i]);
        }
        free(reply);
        // Repeated calls add no duplicates: a list that already holds skipTaskbar gains only
        // skipPager.
        for (const xcb_atom_t atom : {skipTaskbar, skipPager}) {
            if (!atoms.contains(atom))
                atoms.append(atom);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            uint32_t(atoms.size()), atoms.constData());
    } else {
        // A mapped window's state belongs to the window manager: ask it.
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!screen)
            return;
        xcb_client_message_event_t event;
        // Fields not set below go out as zero instead of stack contents.
        std::memset(&event, 0, sizeof(event));
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = 1; // add
        event.data.data32[1] = skipTaskbar;
        event.data.data32[2] = skipPager;
        event.data.data32[3] = 1; // from an application
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    // xcb buffers requests; without the flush this one could wait until something else is sent.
    xcb_flush(connection);
}

} // namespace ZAV
