#pragma once

#include "varnalis/Reply.h"

#include <QString>

#include <functional>
#include <optional>

namespace varnalis {

using ReplyCallback = std::function<void(const Reply&)>;

// How one send goes: whether a reply is awaited, its format, a callback that moves the exchange
// to a background thread, and the pause before the write.
struct SendOptions {
    // Not an aggregate, so that dev["x"]({2.0}) reads as arguments, not as options.
    SendOptions() {}

    bool response = true;                      // false: send without waiting for a reply
    std::optional<QString> format;             // nullopt: "auto"; "": raw text, no warning
    ReplyCallback callback;                    // set: exchange runs on a background thread
    std::optional<double> sleep_time = 0.001;  // pause before writing; nullopt: none

    static SendOptions noReply() {
        SendOptions o;
        o.response = false;
        return o;
    }
    static SendOptions withFormat(const QString& name) {
        SendOptions o;
        o.format = name;
        return o;
    }
};

}  // namespace varnalis
