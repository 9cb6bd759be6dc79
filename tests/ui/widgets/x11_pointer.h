#pragma once
// The real pointer under xvfb-run: xdotool gives input through the X server's test extension,
// as a user's pointer gives it.

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>

inline bool xdotool(const QStringList& arguments, QString* output = nullptr) {
    QProcess p;
    p.start(QV_XDOTOOL, arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return false;
    if (output) *output = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return true;
}

inline bool pointerTo(QWidget* widget, QPoint at) {
    const QPoint global = widget->mapToGlobal(at);
    return xdotool(
        {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

inline bool onX11() {
    return QGuiApplication::platformName() == "xcb";
}
