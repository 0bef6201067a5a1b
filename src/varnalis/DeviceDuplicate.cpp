/*
 * Sends commands through the owning handle with a fixed word prefix. Words selected on the
 * duplicate collect in its own list. Each send joins prefix and selection into one word, clears
 * the list, hands that word to the handle as its selection and lets the handle send.
 */
#include "varnalis/DeviceDuplicate.h"

#include "varnalis/Device.h"

#include <QStringList>

namespace varnalis {

DeviceDuplicate& DeviceDuplicate::operator[](const Word& word) {
    current_selection_.append(word);
    return *this;
}

Reply DeviceDuplicate::operator()(const std::vector<Word>& args, const SendOptions& options) {
    QStringList words;
    for (const Word& w : command_base_) words << w.toText();
    for (const Word& w : current_selection_) words << w.toText();
    current_selection_.clear();
    const QString joined = words.join(QLatin1Char(' '));
    QVector<Word> selection;
    // Nothing to join leaves the handle's selection empty rather than holding one empty word.
    if (!joined.isEmpty()) selection.append(Word(joined));
    device_->replace_selection(std::move(selection));
    return (*device_)(args, options);
}

}  // namespace varnalis
