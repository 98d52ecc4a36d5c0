#pragma once

#include <QWidget>

#include <functional>

namespace tarno::voice {

// The first-run wizard, as the shell makes it; it calls dismiss when done.
using OnboardingFactory = std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)>;

// The voice input page over the program's history, settings and speech
// model downloader.
QWidget* makeVoiceInputPage(OnboardingFactory makeOnboarding, QWidget* parent);
} // namespace tarno::voice
