/*
 * Shows the model's running operation as a strip with a title, a stage line and a cancel button.
 * Each progressChanged signal makes update() read the model's progress afresh and set every part
 * from it, so the banner keeps no progress of its own. It hides itself when nothing is running.
 */
#include "Lumvane/UI/Shell/ProgressBanner.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Shell/Spinner.h"
#include "Lumvane/UI/Shell/StageText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {

ProgressBanner::ProgressBanner(AppModel& model, QWidget* parent)
    : QFrame(parent),
      model_(model),
      spinner_(new Spinner(ControlSize::Small, this)),
      bar_(new QProgressBar(this)),
      title_(new QLabel(this)),
      stage_(new QLabel(this)),
      cancel_(new QPushButton(QStringLiteral("Cancelar"), this)) {
    setObjectName(QStringLiteral("progressBanner"));
    setAccessibleName(QStringLiteral("Progreso"));
    setAutoFillBackground(false);

    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(160);
    for (QLabel* label : {title_, stage_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
    }
    followScaledFont(title_, TextStyle::Callout, QFont::Medium);
    followScaledFont(stage_, TextStyle::Caption1);
    QPalette secondary = stage_->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(palette()));
    stage_->setPalette(secondary);
    cancel_->setAutoDefault(false);
    cancel_->setAccessibleName(QStringLiteral("Cancelar"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(title_);
    texts->addWidget(stage_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    row->addLayout(texts);
    row->addStretch(1);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);

    // The request to stop goes out; the banner stays until the operation returns.
    connect(cancel_, &QPushButton::clicked, &model_,
            [model = &model_] { model->cancelProgress(); });
    // This is the banner's own update(), which hides QWidget::update(); it refreshes the contents
    // and is not a plain repaint request. The direct call that follows picks up an operation
    // already running, for which no signal may come soon.
    connect(&model_, &AppModel::progressChanged, this, &ProgressBanner::update);
    update();
}

void ProgressBanner::update() {
    const auto& progress = model_.progress();
    // Without an operation the banner takes no space.
    setVisible(progress.has_value());
    if (!progress) return;
    // Spinner and bar exclude each other: a known percentage shows the bar, an unknown one the
    // spinner. The value is clamped because QProgressBar ignores a value outside its range, which
    // would leave the previous one showing.
    spinner_->setVisible(!progress->percent);
    bar_->setVisible(progress->percent.has_value());
    if (progress->percent) bar_->setValue(clampPercent(*progress->percent));
    title_->setText(progress->title);
    const std::optional<QString> line = stageLine(progress->stage, progress->percent);
    // Without a stage line the label is hidden and emptied, so no text from an earlier stage
    // lingers.
    stage_->setVisible(line.has_value());
    stage_->setText(line.value_or(QString()));
    cancel_->setVisible(progress->cancellable);
}

// The inner block ends the painter before QFrame::paintEvent runs, since a widget can have only
// one active painter at a time. Painting first also keeps the veil beneath whatever the frame
// draws.
void ProgressBanner::paintEvent(QPaintEvent* event) {
    {
        // A light veil over the window in place of the platform's blurred material.
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(lvCard(palette()), 0.92));
        painter.setPen(withOpacity(palette().color(QPalette::WindowText), 0.12));
        painter.drawLine(rect().topLeft(), rect().topRight());
    }
    QFrame::paintEvent(event);
}

}  // namespace lumvane::app
