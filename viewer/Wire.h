#pragma once
// Signals wired to handlers that run guarded, for any widget that owns handlers.

#include <QObject>
#include <QWidget>
#include <functional>
#include <type_traits>

#include "ErrorBox.h"

// Calls a handler of owner with the signal's arguments or without them: a member of owner's
// class, or any callable.
template <typename Owner, typename Handler, typename... Args>
void InvokeHandler(Owner* owner, const Handler& handler, Args&... args) {
    if constexpr (std::is_invocable_v<const Handler&, Owner*, Args&...>)
        std::invoke(handler, owner, args...);
    else if constexpr (std::is_invocable_v<const Handler&, Owner*>)
        std::invoke(handler, owner);
    else if constexpr (std::is_invocable_v<const Handler&, Args&...>)
        std::invoke(handler, args...);
    else
        std::invoke(handler);
}

// Connects a signal to a handler of owner (InvokeHandler), for as long as owner lives. The
// handler runs guarded: an exception that ends it is shown in the error box over owner, and
// the program goes on.
template <typename Owner, typename Sender, typename SignalOwner, typename... Args, typename Handler>
void Wire(Owner* owner, Sender* sender, void (SignalOwner::*signal)(Args...), Handler handler) {
    static_assert(std::is_base_of_v<QWidget, Owner>, "the error box needs a widget to stand over");
    QObject::connect(sender, signal, owner, [owner, handler](Args... args) {
        RunGuarded(owner, [&] { InvokeHandler(owner, handler, args...); });
    });
}
