/*
 * Shows a banner after the model saves a backup, with a button to reveal the folder and one to
 * close. The model's signals drive it: a saved backup fills and shows it, and a change of
 * repository empties and hides it, as the close button does. The stored path is what the reveal
 * button reads when clicked, so it is set and cleared together with the text.
 */
#include "Lumvane/UI/Window/BackupNotice.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Window/ProgressBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace lumvane::app {

BackupNotice::BackupNotice(AppModel& model, PlatformServices services, QWidget* parent)
    : QFrame(parent),
      services_(std::move(services)),
      text_(new QLabel(this)),
      reveal_(new QPushButton(QStringLiteral("Mostrar en el gestor de archivos"), this)),
      close_(new QPushButton(QStringLiteral("Cerrar"), this)) {
    setObjectName(QStringLiteral("backupNotice"));
    setAccessibleName(QStringLiteral("Copia de seguridad"));
    setAutoFillBackground(false);

    auto* symbol = new SymbolView(QStringLiteral("checkmark.circle"), this);
    symbol->setTint(lvGreen());
    symbol->setTextStyle(TextStyle::Callout);
    text_->setObjectName(QStringLiteral("backupNoticeText"));
    // A path may hold characters that look like markup; the label would otherwise guess the
    // format.
    text_->setTextFormat(Qt::PlainText);
    // A long folder path breaks wherever it has to rather than widen the window.
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    followScaledFont(text_, TextStyle::Callout);
    reveal_->setObjectName(QStringLiteral("revealBackup"));
    // Neither button may become the one that Return presses when the notice sits in a dialog.
    reveal_->setAutoDefault(false);
    close_->setObjectName(QStringLiteral("closeBackupNotice"));
    close_->setAutoDefault(false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    row->addWidget(reveal_, 0, Qt::AlignVCenter);
    row->addWidget(close_, 0, Qt::AlignVCenter);

    connect(reveal_, &QPushButton::clicked, this, [this] {
        // The service is optional, and without it or without a path the click does nothing.
        if (!path_.isEmpty() && services_.revealFolder) services_.revealFolder(path_);
    });
    connect(close_, &QPushButton::clicked, this, &BackupNotice::dismiss);
    connect(&model, &AppModel::backupSaved, this, &BackupNotice::showBackup);
    // The copy belongs to the repository it was made in.
    connect(&model, &AppModel::repoChanged, this, &BackupNotice::dismiss);
    // An explicit hide keeps the notice from appearing when its parent is shown.
    hide();
}

void BackupNotice::showBackup(const QString& path) {
    // A later backup replaces the earlier one; only the last path is kept.
    path_ = path;
    text_->setText(AppModel::discardedText(path));
    show();
}

void BackupNotice::dismiss() {
    path_.clear();
    text_->clear();
    hide();
}

// The veil goes first, so that the frame's own painting lies over it.
void BackupNotice::paintEvent(QPaintEvent* event) {
    // Drawn as the progress banner beside it is.
    paintBannerVeil(this);
    QFrame::paintEvent(event);
}

}  // namespace lumvane::app
