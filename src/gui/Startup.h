#pragma once

#include "gui/MainWindow.h"

#include <QApplication>
#include <QPointer>
#include <QSplashScreen>

#include <memory>
#include <utility>

class SplashProgress;

// The number of start-up stages the splash counts; the last one is the main window's build.
constexpr int kStartupStages = 13;

// Makes the compiled-in images and style sheet available under ":/...". Idempotent.
void registerResources();

// Reads ":/kestrine-stylesheet" and applies it to the whole application.
void applyStyleSheet(QApplication& app);

// Applies the style sheet, then builds and shows the splash with its progress bar (0 of 13).
std::pair<QSplashScreen*, SplashProgress*> splashScreen(QApplication& app);

// Runs stages 1 to 12, then builds the main window (stage 13), raising `progress` after each
// while it exists: a splash closed meanwhile is left alone.
std::unique_ptr<MainWindow> startUp(QApplication& app, QPointer<SplashProgress> progress,
                                    MainWindowOptions options);

// Everything after the application object exists: splash, stages, main window, event loop.
// Returns 0 after a normal end, 1 when the start-up failed (after the crash dialog was closed).
int runApplication(QApplication& app, MainWindowOptions options);

// The program: log set-up, the handler of unhandled errors, the application object with its
// identity, then runApplication(). With LUMIVAR_STARTUP_BENCH set, the time from process start
// to the first paint of the main window is printed, the window closed and the program ended (no
// search, no update check).
int lumivarMain(int argc, char** argv);
