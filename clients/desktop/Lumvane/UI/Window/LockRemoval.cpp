/*
 * Turns a blocking lock into a warning dialog and reports the answer. The constructor writes the
 * file's path, its age through lockAgeText and the busy programs into the texts, then adds the two
 * buttons. MainWindow opens the dialog without waiting and, once it finishes, reads confirmed()
 * and then lock().
 */
#include "Lumvane/UI/Window/LockRemoval.h"

#include "Lumvane/UI/Window/BusyText.h"

#include <QLabel>
#include <QPushButton>

namespace lumvane::app {

QString lockAgeText(qint64 seconds) {
    struct Unit {
        qint64 size;
        const char* one;
        const char* many;
    };
    static const Unit kUnits[] = {{86400, "día", "días"},
                                  {3600, "hora", "horas"},
                                  {60, "minuto", "minutos"},
                                  {1, "segundo", "segundos"}};
    // A negative age counts as 0 and reads "hace 0 segundos".
    seconds = std::max<qint64>(0, seconds);
    // Runs from the largest unit down, and the division drops the rest: 7199 seconds give 0 days,
    // then 1 hour, so "hace 1 hora".
    for (const Unit& unit : kUnits) {
        const qint64 count = seconds / unit.size;
        // The seconds row is taken even at a count of 0, so the loop always returns.
        if (count >= 1 || unit.size == 1) {
            return QStringLiteral("hace %1 %2")
                .arg(count)
                .arg(QString::fromUtf8(count == 1 ? unit.one : unit.many));
        }
    }
    return {};
}

LockRemovalConfirmation::LockRemovalConfirmation(BlockingLock lock,
                                                 const QList<BusyProcess>& processes,
                                                 QWidget* parent)
    : QMessageBox(parent), lock_(std::move(lock)) {
    setObjectName(QStringLiteral("lockRemoval"));
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Warning);
    // The path, the names and the command lines are the engine's, and may hold anything: shown
    // as written, a direction control among them written out.
    setTextFormat(Qt::PlainText);
    setWindowTitle(QStringLiteral("Quitar el bloqueo"));
    setText(QStringLiteral("¿Quitar el archivo de bloqueo «%1»?").arg(oneLine(lock_.path)));
    const QString created =
        lock_.ageSeconds ? QStringLiteral("Se creó %1.").arg(lockAgeText(*lock_.ageSeconds))
                         : QStringLiteral("Su fecha está en el futuro: no se sabe cuándo se creó.");
    QString findings = created + QStringLiteral(
                                     " Si un programa de Git sigue trabajando en el "
                                     "repositorio, perderá su cambio.");
    if (const QString working = busyProcessesText(processes); !working.isEmpty())
        findings += QLatin1Char('\n') + working;
    setInformativeText(findings);
    // setTextFormat above reaches only the main text. The informative text has its own label, made
    // by setInformativeText, so this lookup must come after it.
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    remove_ = addButton(QStringLiteral("Quitar el bloqueo"), QMessageBox::DestructiveRole);
    remove_->setObjectName(QStringLiteral("removeLockButton"));
    cancel_ = addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    setDefaultButton(qobject_cast<QPushButton*>(cancel_));
    setEscapeButton(cancel_);
}

bool LockRemovalConfirmation::confirmed() const {
    // Stays false when the dialog is closed by Escape or by MainWindow's dismiss.
    return clickedButton() == remove_;
}

}  // namespace lumvane::app
