/*
 * The whole state of the button comes from one method, follow(), which reads the model afresh
 * instead of tracking changes. It runs at construction, on each status or working signal, and when
 * the working option is switched.
 */
#include "Lumvane/UI/Parts/PublishButton.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Symbols.h"

namespace lumvane::app {

PublishButton::PublishButton(AppModel& model, bool shortTitle, QWidget* parent)
    : QPushButton(shortTitle ? QStringLiteral("Publicar…") : QStringLiteral("Publicar en GitHub…"),
                  parent),
      model_(model) {
    setObjectName(QStringLiteral("publishButton"));
    setButtonSymbol(this, QStringLiteral("icloud.and.arrow.up"));
    connect(this, &QPushButton::clicked, this, [this] { model_.setShowPublish(true); });
    connect(&model_, &AppModel::statusChanged, this, &PublishButton::follow);
    connect(&model_, &AppModel::workingChanged, this, &PublishButton::follow);
    // Sets the first state from the model as it is now, without waiting for a signal.
    follow();
}

void PublishButton::setFollowsWorking(bool follows) {
    followsWorking_ = follows;
    follow();
}

void PublishButton::follow() {
    // Publishing uploads the current branch, so there must be a commit to upload.
    const bool hasCommit = model_.status() && model_.status()->head;
    // A missing commit disables the button in either mode; a running action does so only with
    // followsWorking_ set. The tooltip looks at the commit alone.
    setEnabled(hasCommit && !(followsWorking_ && model_.working()));
    setToolTip(hasCommit ? QStringLiteral("Crear el repo en tu GitHub y subir la rama")
                         : QStringLiteral("Haz el primer commit para poder publicar"));
}

}  // namespace lumvane::app
