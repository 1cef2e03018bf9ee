// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per desktop session. The first copy takes the program's id
// as its name on the session bus and serves org.freedesktop.Application
// there: the desktop starts the program from its menu entry through that name
// (DBusActivatable) and brings a running one back the same way. A copy started
// while another runs asks that one to show its window and ends. Without a
// session bus every copy runs on its own.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace ondrava {

class ApplicationInterface;

class SingleInstance {
  public:
    enum class Role {
        kFirst,      // this copy holds the name and answers activations
        kHandedOver, // another copy holds it and was asked to show its window: end this one
        kAlone,      // no session bus, or no answer from the name's holder: run unseen
    };

    explicit SingleInstance(const QString& appId);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Needs the application object. Blocks until the bus, or the copy that
    // holds the name (from its event loop), has answered.
    Role Claim();
    // What an activation does. Calls are taken from the event loop, so one set
    // before the loop runs misses none.
    void SetOnActivate(std::function<void()> onActivate);

  private:
    QString appId_;
    std::unique_ptr<ApplicationInterface> interface_;
};

} // namespace ondrava
