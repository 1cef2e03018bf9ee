// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: title, the one error dispatcher through which every
// event handler is entered, message boxes, and the event pump.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace ondrava {

enum class BoxIcon { None, Error, Information };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    BoxIcon icon = BoxIcon::None;
};

class Application {
  public:
    static Application& Instance();

    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& Title() const { return title_; }

    // Runs one event handler. A failure ends the handler where it was raised
    // (the steps before it stay done) and is reported by HandleException, so
    // no exception ever reaches the toolkit's event loop.
    void Dispatch(const std::function<void()>& handler) noexcept;

    // The default error handler: EAbort silently, anything else in a modal
    // error box captioned with the title.
    void HandleException(std::exception_ptr failure) noexcept;

    // A modal box with one OK button; returns when it is closed.
    void MessageBox(const MessageBoxRequest& request);

    // Where boxes go. By default a real modal box; tests install a recorder.
    using BoxPresenter = std::function<void(const MessageBoxRequest&)>;
    void SetBoxPresenter(BoxPresenter presenter) { presenter_ = std::move(presenter); }

    // Handles every pending event and returns when none is left.
    void ProcessMessages();
    // Sleeps until an event comes, dispatching it, or at most `atMost`.
    void WaitForMessages(std::chrono::milliseconds atMost);

  private:
    Application() = default;
    std::string title_;
    BoxPresenter presenter_;
};

} // namespace ondrava
