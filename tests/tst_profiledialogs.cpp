// The profile-name and delete dialogs, answered the way a user would.
#include "fixtures/TempHome.h"
#include "util/AppErrors.h"
#include "util/FileFunctions.h"
#include "views/dialogs/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace FileFunctions;

namespace {
const QString kSoftware = QStringLiteral("Corvessa/I-V Characterisation");

// Runs `answer` on the next modal widget of type T that shows up.
template <typename T>
void answerModal(std::function<void(T*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer]() {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start();
}

// Queues an answer for the next input dialog and must be called before the call that opens it:
// when the dialog shows, it copies its title and prompt into the given strings, types `name`, then
// accepts it when `ok` is true and cancels it otherwise.
void typeName(const QString& name, bool ok, QString* title = nullptr, QString* prompt = nullptr) {
    answerModal<QInputDialog>([=](QInputDialog* dialog) {
        if (title) *title = dialog->windowTitle();
        if (prompt) *prompt = dialog->labelText();
        dialog->setTextValue(name);
        ok ? dialog->accept() : dialog->reject();
    });
}

// Queues an answer for the next message box: it records the title, the text and whether No is the
// default button, then clicks `button`; QMessageBox::NoButton stands for closing the window, which
// rejects the box.
void pressBox(QMessageBox::StandardButton button, QString* title = nullptr, QString* text = nullptr,
              bool* noIsDefault = nullptr) {
    answerModal<QMessageBox>([=](QMessageBox* box) {
        if (title) *title = box->windowTitle();
        if (text) *text = box->text();
        if (noIsDefault) *noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        if (button == QMessageBox::NoButton)
            box->reject();  // closed by the window's close button
        else
            box->button(button)->click();
    });
}

// The smallest record that still makes a profile file: one SYSTEM section holding one key.
SettingDict smallRecord() {
    SettingDict r;
    SettingSection s;
    s.insert("osr", SettingValue(5));
    r.insert("SYSTEM", s);
    return r;
}
}  // namespace

class TestProfileDialogs : public QObject {
    Q_OBJECT

  private slots:
    // Points the home folders at `base` for the whole run and writes "Last Used", so overwriteAsks
    // finds that name already taken.
    void initTestCase() {
        QVERIFY(base.isValid());
        fixtures::useTemporaryHome(base);
        writeConfigFile(kSoftware, "Last Used", smallRecord());
    }

    void newName() {
        QString title, prompt;
        typeName("Blue OLED", true, &title, &prompt);
        // getProfileName returns the chosen name, if any, together with a message for the user,
        // which is empty when there is nothing to report.
        const auto answer = getProfileName(nullptr, kSoftware);
        QCOMPARE(title, QString("Set Profile Name"));
        QCOMPARE(prompt, QString("Settings profile name (cannot contain \\ / : * ? \" < > |):"));
        QCOMPARE(answer.first, std::optional<QString>("Blue OLED"));
        QVERIFY(answer.second.isEmpty());
    }

    // Cancelling gives neither a name nor a message, while an empty name and a name with a
    // forbidden character give no name but each give their own message.
    void cancelledEmptyAndRefused() {
        typeName("Ignored", false);
        auto answer = getProfileName(nullptr, kSoftware);
        QVERIFY(!answer.first);
        QVERIFY(answer.second.isEmpty());

        typeName("", true);
        answer = getProfileName(nullptr, kSoftware);
        QVERIFY(!answer.first);
        QCOMPARE(answer.second, QString("No profile name given."));

        typeName("a/b", true);
        answer = getProfileName(nullptr, kSoftware);
        QVERIFY(!answer.first);
        QCOMPARE(answer.second, QString("File name not valid, cannot contain \\ / : * ? \" < > |"));
    }

    void overwriteAsks_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("named");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("closed") << int(QMessageBox::NoButton) << false;
    }
    // Both answers are queued together, and each one only acts on a modal of its own type, so the
    // input dialog is answered first and the overwrite box second. Only Yes gives a name back; No
    // and closing the window both give none, and in no case is there a message.
    void overwriteAsks() {
        QFETCH(int, button);
        QFETCH(bool, named);
        QString title, text;
        bool noIsDefault = false;
        typeName("Last Used", true);
        pressBox(QMessageBox::StandardButton(button), &title, &text, &noIsDefault);
        const auto answer = getProfileName(nullptr, kSoftware);
        QCOMPARE(title, QString("Overwrite Profile?"));
        QCOMPARE(text, QString("Settings profile with this name already exist, do you want to "
                               "overwrite the existing profile?"));
        QVERIFY(noIsDefault);
        QCOMPARE(bool(answer.first), named);
        QVERIFY(answer.second.isEmpty());
    }

    // Answering No returns false and keeps the file, and Yes deletes it. A third try on the now
    // missing profile throws NotFoundError.
    void deleteAsks() {
        writeConfigFile(kSoftware, "Old", smallRecord());
        QString title, text;
        bool noIsDefault = false;
        pressBox(QMessageBox::No, &title, &text, &noIsDefault);
        QVERIFY(!deleteConfigFile(nullptr, kSoftware, "Old"));
        QCOMPARE(title, QString("Delete Profile?"));
        QCOMPARE(text, QString("Are you sure you want to delete the settings profile: Old"));
        QVERIFY(noIsDefault);
        QVERIFY(QFile::exists(profilePath(kSoftware, "Old")));

        pressBox(QMessageBox::Yes);
        QVERIFY(deleteConfigFile(nullptr, kSoftware, "Old"));
        QVERIFY(!QFile::exists(profilePath(kSoftware, "Old")));

        pressBox(QMessageBox::Yes);
        QVERIFY_EXCEPTION_THROWN(deleteConfigFile(nullptr, kSoftware, "Old"), NotFoundError);
    }

  private:
    // Removed together with everything written under it when the test object is destroyed.
    QTemporaryDir base;
};

QTEST_MAIN(TestProfileDialogs)
#include "tst_profiledialogs.moc"
