#pragma once

#include "varnalis/Reply.h"
#include "varnalis/SendOptions.h"
#include "varnalis/Word.h"

#include <QVector>

#include <vector>

namespace varnalis {

class Device;

// A command prefix taken from a handle's selection, for sending several commands that share it.
// Made by Device::dup(); refers to its handle, which must outlive it (and not be moved).
class DeviceDuplicate {
  public:
    DeviceDuplicate& operator[](const Word& word);
    Reply operator()(const std::vector<Word>& args = {}, const SendOptions& options = {});
    Reply operator()(const SendOptions& options) { return (*this)({}, options); }

    Device& device() const { return *device_; }
    const QVector<Word>& command_base() const { return command_base_; }
    const QVector<Word>& current_selection() const { return current_selection_; }

  private:
    friend class Device;
    DeviceDuplicate(Device* device, QVector<Word> base)
        : device_(device), command_base_(std::move(base)) {}
    Device* device_;
    QVector<Word> command_base_;
    QVector<Word> current_selection_;
};

}  // namespace varnalis
