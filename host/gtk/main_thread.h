// Running work on GTK's main loop from any thread. GTK and WebKit may only be
// touched there, while the host calls its window adapter from command tasks
// and watchdog timers too.
#pragma once
#include <glib.h>

#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace orvelle::host::gtk {

// The thread that runs GTK; set once by main() before anything else.
inline std::thread::id& mainThreadId() {
    static std::thread::id id;
    return id;
}

inline bool onMainThread() { return std::this_thread::get_id() == mainThreadId(); }

// Queues fn on the main loop and returns at once.
inline void postToMain(std::function<void()> fn) {
    auto* job = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs fn on the main loop and waits for its result; straight away when
// already there.
template <class F>
auto runOnMain(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (onMainThread()) return fn();
    std::promise<R> result;
    auto future = result.get_future();
    postToMain([&] {
        if constexpr (std::is_void_v<R>) {
            fn();
            result.set_value();
        } else {
            result.set_value(fn());
        }
    });
    return future.get();
}

}  // namespace orvelle::host::gtk
