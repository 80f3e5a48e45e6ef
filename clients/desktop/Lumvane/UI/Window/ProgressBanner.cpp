/*
 * Shows the model's running operation in a strip that slides and fades in and out. Signals from
 * the model and a short delay timer all end in update(), which first lets transition() decide
 * whether the strip should move and then fills in its contents. An operation with progress of its
 * own takes precedence over the general busy state. The flag shown_ holds the target of the
 * movement, not the present visibility, and the end of the animation relies on it to decide
 * whether to hide.
 */
#include "Lumvane/UI/Window/ProgressBanner.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Window/StageText.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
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
      cancel_(new QPushButton(QStringLiteral("Cancelar"), this)),
      fade_(new QGraphicsOpacityEffect(this)),
      moving_(new QParallelAnimationGroup(this)) {
    setObjectName(QStringLiteral("progressBanner"));
    setAccessibleName(QStringLiteral("Progreso"));
    setAutoFillBackground(false);

    // A fixed percentage range. An operation without a percentage shows the spinner instead of
    // this bar.
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(160);
    for (QLabel* label : {title_, stage_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
    }
    followScaledFont(title_, TextStyle::Callout, QFont::Medium);
    followScaledFont(stage_, TextStyle::Caption1);
    followSecondaryText(stage_);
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
    fade_->setOpacity(1.0);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    auto* slide = new QPropertyAnimation(this, "maximumHeight", moving_);
    auto* opacity = new QPropertyAnimation(fade_, "opacity", moving_);
    // The order matters: transition() fetches the slide as animation 0 and the opacity as
    // animation 1.
    for (QPropertyAnimation* animation : {slide, opacity}) {
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        moving_->addAnimation(animation);
    }
    // Emitted only when the animation runs to its end, not on stop(), so a transition reversed
    // midway does not hide the banner.
    connect(moving_, &QAbstractAnimation::finished, this, [this] {
        if (!shown_) hide();
        // Lifted after hiding, so that a banner on its way out does not spring back to full
        // height. At rest the limit must be gone, or later contents would be held to the height
        // the slide ended on.
        setMaximumHeight(QWIDGETSIZE_MAX);
        // At rest the banner draws without the fade in between.
        fade_->setEnabled(false);
    });

    connect(&model_, &AppModel::progressChanged, this, &ProgressBanner::update);
    busyDelay_.setSingleShot(true);
    busyDelay_.setInterval(kBusyDelay);
    connect(&busyDelay_, &QTimer::timeout, this, [this] {
        // The model is asked again when the delay ends. An action of 150 ms never gets here, as
        // its end stops the timer, while one of 500 ms shows from 200 ms on.
        busy_ = model_.working();
        update();
    });
    connect(&model_, &AppModel::workingChanged, this, [this] {
        if (model_.working()) {
            busyDelay_.start();
            return;
        }
        // Without this a timer started by the finished action could still fire.
        busyDelay_.stop();
        busy_ = false;
        update();
    });
    // The first state is shown as it is, without a transition.
    shown_ = model_.progress().has_value();
    // shown_ already matches what update() works out, so transition() returns at once and nothing
    // moves.
    setVisible(shown_);
    update();
}

void ProgressBanner::transition(bool entering) {
    // update() runs on each progress change, and only a change of direction may start a movement.
    if (entering == shown_) return;
    shown_ = entering;
    moving_->stop();
    fade_->setEnabled(true);
    // Only a fully hidden banner starts from nothing, and it is set to zero before show() to avoid
    // a flash at full size. One still moving out keeps its present height and opacity.
    if (entering && isHidden()) {
        fade_->setOpacity(0.0);
        setMaximumHeight(0);
        show();
    }
    auto* slide = static_cast<QPropertyAnimation*>(moving_->animationAt(0));
    auto* opacity = static_cast<QPropertyAnimation*>(moving_->animationAt(1));
    // A transition that reverses midway goes on from where the other stopped.
    slide->setStartValue(height());
    slide->setEndValue(entering ? sizeHint().height() : 0);
    opacity->setStartValue(fade_->opacity());
    opacity->setEndValue(entering ? 1.0 : 0.0);
    moving_->start();
}

// Hides QWidget::update(), so a plain update() in this class refreshes the contents and does not
// request a repaint.
void ProgressBanner::update() {
    const auto& progress = model_.progress();
    // Without an operation the banner takes no space once it has moved out.
    transition(progress.has_value() || busy_);
    if (!progress) {
        // The contents are left alone here, so the banner moves out still showing its last text.
        if (!busy_) return;
        spinner_->setVisible(true);
        bar_->setVisible(false);
        title_->setText(QStringLiteral("Trabajando…"));
        stage_->setVisible(false);
        cancel_->setVisible(false);
        return;
    }
    spinner_->setVisible(!progress->percent);
    bar_->setVisible(progress->percent.has_value());
    // QProgressBar ignores a value outside its range and would keep showing the previous one,
    // hence the clamping.
    if (progress->percent) bar_->setValue(clampPercent(*progress->percent));
    title_->setText(progress->title);
    const std::optional<QString> line = stageLine(progress->stage, progress->percent);
    stage_->setVisible(line.has_value());
    stage_->setText(line.value_or(QString()));
    cancel_->setVisible(progress->cancellable);
}

// The line is drawn after the fill, on the topmost row inside the banner, or the veil would cover
// it.
void paintBannerVeil(QWidget* banner) {
    QPainter painter(banner);
    painter.fillRect(banner->rect(), withOpacity(lvCard(banner->palette()), 0.92));
    painter.setPen(withOpacity(banner->palette().color(QPalette::WindowText), 0.12));
    painter.drawLine(banner->rect().topLeft(), banner->rect().topRight());
}

void ProgressBanner::paintEvent(QPaintEvent* event) {
    paintBannerVeil(this);
    QFrame::paintEvent(event);
}

}  // namespace lumvane::app
