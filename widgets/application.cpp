// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/application.h"

#include "platform/error_text.h"
#include "platform/exceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

namespace ondrava {
namespace {

// Control characters a text typed by the user may hold (a NUL, a carriage
// return) are shown as their visible pictures, so the box shows the whole text.
QString Visible(const std::string& text) {
    QString shown = QString::fromStdString(text);
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\n')) c = QChar(0x2400 + c.unicode());
    }
    return shown;
}

void ShowRealBox(const MessageBoxRequest& request) {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(Visible(request.text));
    switch (request.icon) {
    case BoxIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case BoxIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

Application& Application::Instance() {
    static Application app;
    return app;
}

void Application::Dispatch(const std::function<void()>& handler) noexcept {
    try {
        if (handler) handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void Application::HandleException(std::exception_ptr failure) noexcept {
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        return;
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    try {
        MessageBox({ErrorBoxText(message), title_, BoxIcon::Error});
    } catch (...) {
        // A report that cannot be shown is dropped; the program goes on.
    }
}

void Application::MessageBox(const MessageBoxRequest& request) {
    if (presenter_)
        presenter_(request);
    else
        ShowRealBox(request);
}

void Application::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Application::WaitForMessages(std::chrono::milliseconds atMost) {
    // The timer's expiry is an event too: the wait ends by then at the latest.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(atMost);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace ondrava
