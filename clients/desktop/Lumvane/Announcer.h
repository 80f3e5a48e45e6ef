#pragma once

// Texts the app speaks to assistive technologies. Qt Core has no announcement call, so the
// model hands every text here: it is recorded (the tests read it) and passed to the poster that
// the window installs, which raises the accessibility event on the main window (or on the
// application when there is none).

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace lumvane::app {

class Announcer : public QObject {
    Q_OBJECT

  public:
    using Poster = std::function<void(const QString& text)>;

    explicit Announcer(QObject* parent = nullptr) : QObject(parent) {}

    void announce(const QString& text);
    void setPoster(Poster poster) { poster_ = std::move(poster); }

    // Every text announced so far, oldest first.
    const QStringList& texts() const { return texts_; }

  signals:
    void announced(const QString& text);

  private:
    QStringList texts_;
    Poster poster_;
};

}  // namespace lumvane::app
