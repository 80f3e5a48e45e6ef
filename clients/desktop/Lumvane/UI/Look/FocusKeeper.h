// Keeps the keyboard's place inside an area (a window's screen) when the control that has the
// focus goes away under it: disabled while its action runs, hidden or deleted when the screen
// changes. Left to Qt, the focus would jump to the next control of the window's chain, often
// outside the area (the sidebar's first row). The area hands over disabled and hidden controls
// through keepFrom; deleted ones are noticed once gone.
//
// The focus goes to the next control in reading order (below, or to the right on the same row);
// when there is none, to the screen's heading (or the area itself) until the screen settles. A
// control that was only disabled gets the focus back when it is enabled again, unless the user
// has moved on meanwhile.
//
// The same holds while the keyboard is in another window (a sheet opened from the area, an
// alert): the control it left is watched, and when the window has the keyboard back it is in the
// area, never on the window's first control where Qt would put it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;

namespace lumvane::app {

class FocusKeeper : public QObject {
    Q_OBJECT

  public:
    explicit FocusKeeper(QWidget* area);

    // The disabled control the focus goes back to once it is enabled again, or null.
    QWidget* waitingFor() const { return waitingFor_; }

    // Keeps the place of `leaving`, the area's focused control that is being disabled or hidden,
    // before Qt moves the focus on; the area calls it from its focusNextPrevChild. False when
    // `leaving` is not the area's.
    bool keepFrom(QWidget* leaving);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void focusChanged(QWidget* old, QWidget* now);
    // The keyboard went from `from`, in the area, to another window or out of the app.
    void leaveWindow(QWidget* from);
    void stopWatchingAway();
    // The window has the keyboard back, on `now` outside the area.
    void comeBack();
    void note(QWidget* focused);
    void keep(QWidget* lost);
    void holdAgain();
    void wait(QWidget* lost);
    void stopWaiting();
    void placeSoon();
    void place();
    void focusTo(QWidget* target);
    bool inside(const QWidget* widget) const;
    // The area's child that holds `widget`: the screen it belongs to.
    QWidget* screenOf(QWidget* widget) const;
    bool isStop(const QWidget* widget) const;
    QList<QWidget*> stops() const;
    // Among `candidates`, the control last noted, made again; null when none is.
    QWidget* remade(const QList<QWidget*>& candidates) const;
    QWidget* nextInChain(QWidget* from) const;
    QWidget* nextAfterLast(const QList<QWidget*>& stops) const;
    QWidget* heading() const;

    QWidget* area_;
    QRect lastRect_;
    QString lastObjectName_;
    QString lastName_;
    QPointer<QWidget> lastScreen_;
    QPointer<QWidget> waitingFor_;
    // Where the keeper put the focus; the user has moved on once it is elsewhere.
    QPointer<QWidget> placed_;
    // The area's control the keyboard left for another window, while it is away.
    QPointer<QWidget> awayFrom_;
    QPointer<QWidget> awayWindow_;
    bool away_ = false;
    QMetaObject::Connection waitGone_;
    QMetaObject::Connection awayGone_;
    bool moving_ = false;
    int turn_ = 0;
};

}  // namespace lumvane::app
