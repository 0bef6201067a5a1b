// Every third-party component the programs link or carry compiled in is named, with its
// licence, in LICENSE.txt (which the licence window shows) and in the package's copyright file.

#include "views/dialogs/LicenseDialog.h"

#include "fixtures/ChildProcess.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextEdit>
#include <QtTest>

namespace {

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Shared libraries a program asks for directly, by the prefix of their file name. The C and C++
// runtimes are the system's own, not components we ship.
const struct {
    const char* prefix;
    const char* component;  // nullptr: part of the system
} kLibraries[] = {
    {"libQt5", "Qt 5"},
    {"libqcustomplot", "QCustomPlot"},
    {"libmosquitto", "libmosquitto"},
    {"libgsl", "GSL"},
    {"libc.so", nullptr},
    {"libm.so", nullptr},
    {"libstdc++", nullptr},
    {"libgcc_s", nullptr},
    {"ld-linux", nullptr},
    {"libpthread", nullptr},
    {"libdl.so", nullptr},
};

// Components that leave no library behind: header-only libraries and the icon fonts, found
// by what our sources include.
const struct {
    const char* pattern;
    const char* component;
} kCompiledIn[] = {
    {R"(#include\s*<boost/)", "Boost"},
    {R"(#include\s*<(unsupported/)?Eigen/)", "Eigen"},
    {R"(#include\s*<gsl/)", "GSL"},
    {R"(materialdesignicons\d*-webfont\.ttf)", "Material Design Icons"},
    {R"(phosphor\.ttf)", "Phosphor"},
};

}  // namespace

class TestLicence : public QObject {
    Q_OBJECT

  private slots:
    void everyComponentIsNamed() {
        QSet<QString> components;
        QStringList unknown;
        for (const char* program : {"lumivar", "lumivar-cli", "unit-sim"}) {
            QProcess readelf;
            readelf.start(QStringLiteral("readelf"), {"-d", binDir() + "/" + program});
            QVERIFY2(readelf.waitForFinished(60000) && readelf.exitCode() == 0, program);
            static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
            auto it = needed.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput()));
            while (it.hasNext()) {
                const QString library = it.next().captured(1);
                bool known = false;
                for (const auto& l : kLibraries) {
                    if (!library.startsWith(QLatin1String(l.prefix), Qt::CaseInsensitive)) continue;
                    known = true;
                    if (l.component) components << QLatin1String(l.component);
                }
                if (!known) unknown << library;
            }
        }
        QVERIFY2(unknown.isEmpty(),
                 qPrintable("linked but not in the table of this test (add the component to "
                            "LICENSE.txt and here): " +
                            unknown.join(", ")));
        QVERIFY(components.contains("Qt 5") && components.contains("QCustomPlot"));

        QDirIterator files(QStringLiteral(LUMIVAR_SOURCE_DIR),
                           {"*.cpp", "*.h", "*.qrc", "*.qrc.in"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.contains("/build") || path.contains("/tests/")) continue;
            const QString text = readText(path);
            for (const auto& c : kCompiledIn)
                if (QRegularExpression(QLatin1String(c.pattern)).match(text).hasMatch())
                    components << QLatin1String(c.component);
        }
        QVERIFY(components.contains("Boost") && components.contains("Phosphor"));

        const QString licence = readText(binDir() + "/LICENSE.txt");
        const QString copyright =
            readText(QStringLiteral(LUMIVAR_BINARY_DIR) + "/packaging/copyright");
        QVERIFY(!licence.isEmpty() && !copyright.isEmpty());
        LicenseDialog window({binDir() + "/LICENSE.txt"});
        const QString shown = window.license_box->toPlainText();
        const int section = licence.indexOf("\nThird-party components\n");
        QVERIFY(section > 0);
        // With LUMIVAR_SCREENSHOTS naming a folder (and a real display), the window at the
        // first of the third-party notices.
        const QString shots = qEnvironmentVariable("LUMIVAR_SCREENSHOTS");
        if (!shots.isEmpty()) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.license_box->find(QStringLiteral("Third-party components"));
            QScrollBar* bar = window.license_box->verticalScrollBar();
            bar->setValue(bar->value() + window.license_box->cursorRect().top() - 8);
            QTest::qWait(200);
            QVERIFY(window.grab().save(QDir(shots).filePath("licence-third-party.png")));
        }
        for (const QString& component : components) {
            // A heading of its own, followed by its copyright line, its licence and where the
            // full text is.
            const QRegularExpression entry(
                "\\n" + QRegularExpression::escape(component) +
                "\\n  Copyright: .+\\n(  .*\\n)*  Licence: .+\\n(  .*\\n)*  Full text: .+");
            QVERIFY2(entry.match(licence, section).hasMatch(), qPrintable(component));
            QVERIFY2(entry.match(shown).hasMatch(), qPrintable(component + " (window)"));
            // The copyright file carries the same entries, indented as its fields are.
            QVERIFY2(copyright.contains("\n " + component + "\n   Copyright: "),
                     qPrintable(component + " (copyright file)"));
        }
    }
};

QTEST_MAIN(TestLicence)
#include "tst_licence.moc"
