/*
 * Launches a helper program with waiting switched on and checks what happens when the user asks to
 * close the program's own window meanwhile. The request is a client message like the window
 * manager's or a typed Ctrl+Q, sent by a timer while Execute blocks. A window that counts its
 * close events shows whether the request got through, and the answer given by OnCloseWhileWaiting
 * decides whether the wait goes on or stops.
 */
#include "components/xPrgExec.h"
#include "support/HelperCopy.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// Lets the application run until the condition holds; false after `ms` without it.
bool runUntil(const std::function<bool()>& condition, int ms = 5000)
{
    return waitUntil(condition, ms, {.eventsMs = 5, .napMs = 2});
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // With 0 for only-if-exists the server creates a name it does not know, so XCB_ATOM_NONE comes
    // back only when there is no reply.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

// What the window manager sends when the user clicks a window's close button.
void askToClose(const QWidget& window)
{
    // Null when Qt does not run on X11. The assertion then leaves this helper only; the calling
    // test runs on, already marked as failed.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.winId());
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is this process. The flush is needed because xcb buffers requests.
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

class ClosableWindow : public QWidget {
public:
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeRequests;
        QWidget::closeEvent(event);
    }
};

} // namespace

TEST(LauncherOnX11, WindowsCannotBeClosedWhileWaitingButCanAfterwards)
{
    HelperCopy helper{QStringLiteral(QUORVEL_PROG_HELPER)};
    ClosableWindow main;
    main.show();
    ASSERT_TRUE(runUntil([&] { return main.isVisible(); }));

    TxProgExec launcher;
    launcher.setWaiting(true);
    launcher.setCmdLine(helper.sleepLine(600));
    bool visibleAtEnd = false;
    launcher.OnAfterExec = [&](QObject*) { visibleAtEnd = main.isVisible(); };
    int asked = 0;
    launcher.OnCloseWhileWaiting = [&] {
        ++asked;
        return false;
    };
    // Set before Execute, which returns only after the wait; 150 ms falls well inside the helper's
    // 600.
    QTimer::singleShot(150, [&] { askToClose(main); });
    ASSERT_TRUE(launcher.Execute());
    EXPECT_TRUE(visibleAtEnd) << "the close request during the wait was taken";
    EXPECT_EQ(main.closeRequests, 0);
    EXPECT_EQ(asked, 1) << "the user was asked, and said to wait on";

    askToClose(main);
    EXPECT_TRUE(runUntil([&] { return !main.isVisible(); })) << "closing works again after the wait";
    EXPECT_EQ(main.closeRequests, 1);
}

TEST(LauncherOnX11, ACloseRequestAnsweredYesStopsTheWaitAndCloses)
{
    // The window manager's close, and Ctrl+Q typed into the window.
    for (const bool byKey : {false, true}) {
    HelperCopy helper{QStringLiteral(QUORVEL_PROG_HELPER)};
    ClosableWindow main;
    main.show();
    ASSERT_TRUE(runUntil([&] { return main.isVisible(); }));
    main.activateWindow();
    // xdotool types into whichever window has the focus, so this one must be active first.
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == &main; }));

    TxProgExec launcher;
    launcher.setWaiting(true);
    launcher.setCmdLine(helper.sleepLine(1500));
    int ends = 0;
    launcher.OnAfterExec = [&](QObject*) { ++ends; };
    launcher.OnCloseWhileWaiting = [] { return true; };
    QTimer::singleShot(150, [&] {
        if (byKey)
            commandOutput(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
        else
            askToClose(main);
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(launcher.Execute());
    // The limit lies between the request at 150 ms and the helper's end at 1500 ms, so staying
    // below it shows that the wait was cut short.
    EXPECT_LT(clock.elapsed(), 1200) << "the wait stopped at the user's word";
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(launcher.Running()) << "the program is still watched";
    EXPECT_TRUE(runUntil([&] { return !main.isVisible(); })) << "and the window closes";
    EXPECT_EQ(main.closeRequests, 1);
    EXPECT_TRUE(runUntil([&] { return ends == 1; })) << "its end is still reported";
    }
}
