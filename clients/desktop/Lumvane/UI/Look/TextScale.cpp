/*
 * Holds the text-size factor in memory and keeps a store in step with it: the store is read once,
 * while the object is built, and written at every assignment. The shared instance is built on the
 * first call of shared and takes its store at that moment, so a store handed to useStore later has
 * no effect on it.
 */
#include "Lumvane/UI/Look/TextScale.h"

#include "Lumvane/SettingsFile.h"

#include <cmath>

namespace lumvane::app {
namespace {

std::shared_ptr<TextScaleStore>& pendingSharedStore() {
    static std::shared_ptr<TextScaleStore> store;
    return store;
}

constexpr const char* kKey = "textScale";

}  // namespace

SettingsTextScaleStore::SettingsTextScaleStore() : file_(std::make_unique<SettingsFile>()) {}

SettingsTextScaleStore::SettingsTextScaleStore(const QString& settingsPath)
    : file_(std::make_unique<SettingsFile>(settingsPath)) {}

SettingsTextScaleStore::~SettingsTextScaleStore() = default;

double SettingsTextScaleStore::read() const {
    // A missing number becomes 0, which is the factor of no step, so TextScale then stays at 1.0.
    return file_->readNumber(kKey).get().value_or(0);
}

void SettingsTextScaleStore::write(double factor) {
    file_->write(kKey, factor);
}

TextScale::TextScale(std::shared_ptr<TextScaleStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
    const double stored = store_->read();
    for (const auto& step : steps()) {
        // Compared exactly: a stored 1.15 is taken over, while 1.2 matches no step and leaves the
        // default of 1.0.
        if (stored == step.factor) factor_ = step.factor;
    }
}

TextScale& TextScale::shared() {
    static TextScale* instance = [] {
        auto store = pendingSharedStore();
        if (!store) store = std::make_shared<SettingsTextScaleStore>();
        // Lives for the whole process, like the application object.
        return new TextScale(std::move(store));
    }();
    return *instance;
}

void TextScale::useStore(std::shared_ptr<TextScaleStore> store) {
    pendingSharedStore() = std::move(store);
}

const std::array<TextScale::Step, 5>& TextScale::steps() {
    static const std::array<Step, 5> table = {
        Step{QStringLiteral("Pequeño"), 0.9}, Step{QStringLiteral("Normal"), 1.0},
        Step{QStringLiteral("Grande"), 1.15}, Step{QStringLiteral("Más grande"), 1.3},
        Step{QStringLiteral("Máximo"), 1.5}};
    return table;
}

int TextScale::stepIndex(double factor) {
    for (std::size_t i = 0; i < steps().size(); ++i) {
        if (steps()[i].factor == factor) return static_cast<int>(i);
    }
    // Step 1 is "Normal", the step of the default factor; 1.2, for instance, ends here.
    return 1;
}

void TextScale::setFactor(double factor) {
    const bool changed = factor != factor_ || std::isnan(factor) || std::isnan(factor_);
    // Set before the signal, so a slot that calls factor() already gets the new value.
    factor_ = factor;
    if (changed) emit factorChanged(factor_);
    store_->write(factor);
}

}  // namespace lumvane::app
