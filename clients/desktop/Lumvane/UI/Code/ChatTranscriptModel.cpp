/*
 * Presents a ClaudeChat to Qt views as a flat list of item rows followed by live rows. Two index
 * lists map chat items to rows and back, while live_ and shown_ hold the snapshot of the state
 * that the live rows show. The chat's signals drive the rows: a replaced or appended item touches
 * a single row, an index that does not fit the map falls back to a reset, and a new state is
 * compared with the snapshot. Once views can be attached, the number of rows changes only between
 * Qt's begin and end calls, which views rely on.
 */
#include "Lumvane/UI/Code/ChatTranscriptModel.h"

#include <QDateTime>

#include "Lumvane/UI/Code/ChatRowText.h"
#include "Lumvane/UI/Code/WorkingText.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Parts/AnswerMarkdown.h"

namespace lumvane::app {

ChatTranscriptModel::ChatTranscriptModel(ClaudeChat* chat, QObject* parent)
    : QAbstractListModel(parent),
      chat_(chat),
      now_([] { return double(QDateTime::currentMSecsSinceEpoch()); }) {
    // No view can be attached yet, so the first rows are filled in without insert signals. A null
    // chat leaves the list empty.
    rebuild();
    if (!chat_) return;
    shown_ = chat_->state();
    live_ = liveRows();
    connect(chat_, &ClaudeChat::itemReplaced, this, &ChatTranscriptModel::onReplaced);
    connect(chat_, &ClaudeChat::itemAppended, this, &ChatTranscriptModel::onAppended);
    connect(chat_, &ClaudeChat::itemsReset, this, &ChatTranscriptModel::onReset);
    connect(chat_, &ClaudeChat::stateChanged, this, &ChatTranscriptModel::onStateChanged);
}

void ChatTranscriptModel::setClock(std::function<double()> nowMs) {
    now_ = std::move(nowMs);
    tick();
}

// Fills both maps from scratch and sends no signals itself, so the slots wrap it in begin and end
// calls. Items of the kinds User, Unknown and Tool give rowOfItem_ {0, -1, 1} and rows_ {0, 2}.
void ChatTranscriptModel::rebuild() {
    rows_.clear();
    rowOfItem_.clear();
    if (!chat_) return;
    const QList<ChatItem>& items = chat_->items();
    rowOfItem_.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].kind == ChatItem::Kind::Unknown) {
            rowOfItem_ << -1;
        } else {
            rowOfItem_ << int(rows_.size());
            rows_ << i;
        }
    }
}

int ChatTranscriptModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(rows_.size() + live_.size());
}

// The order must follow the Live enum, because onStateChanged finds a live row's place by
// comparing enum values.
QList<ChatTranscriptModel::Live> ChatTranscriptModel::liveRows() const {
    QList<Live> live;
    if (showsWorking(shown_)) live << Live::Working;
    if (!shown_.streamingText.isEmpty()) live << Live::Streamed;
    if (shown_.error) live << Live::Error;
    if (shown_.notice) live << Live::Notice;
    return live;
}

std::optional<ChatTranscriptModel::Live> ChatTranscriptModel::liveAt(int row) const {
    // Live rows count from the end of the item rows: with 5 item rows and live_ {Working, Error},
    // row 6 gives 1, the error.
    const int at = row - int(rows_.size());
    if (row < 0 || at < 0 || at >= live_.size()) return std::nullopt;
    return live_[at];
}

int ChatTranscriptModel::workingRow() const {
    const qsizetype at = live_.indexOf(Live::Working);
    return at < 0 ? -1 : int(rows_.size() + at);
}

const ChatItem* ChatTranscriptModel::itemAt(int row) const {
    if (!chat_ || row < 0 || row >= rows_.size()) return nullptr;
    // Points into the chat's own list, so the pointer must not be kept across a change of the
    // items.
    return &chat_->items().at(rows_[row]);
}

bool ChatTranscriptModel::isWorkingRow(int row) const {
    return liveAt(row) == Live::Working;
}

// Searches the items from the start and takes the first match; an item the map does not cover
// gives -1, as does one of an unknown kind.
int ChatTranscriptModel::rowOf(const QString& id) const {
    if (!chat_) return -1;
    const QList<ChatItem>& items = chat_->items();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].id == id) return rowOfItem_.value(i, -1);
    return -1;
}

Qt::ItemFlags ChatTranscriptModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString ChatTranscriptModel::workingText() const {
    if (!chat_) return {};
    // Read from the chat, not from shown_, and combined with the clock of this moment, so each
    // tick yields a fresh elapsed time.
    const ChatState& state = chat_->state();
    QString text = activityLook(state.activity).text;
    if (auto elapsed = elapsedText(state.runStartedAtMs, now_()))
        text += QStringLiteral(", ") + *elapsed;
    return text;
}

QVariant ChatTranscriptModel::liveData(Live live, int role) const {
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            switch (live) {
                case Live::Working:
                    return workingText();
                case Live::Streamed:
                    return QStringLiteral("Claude: ") + answerPlainText(shown_.streamingText);
                case Live::Error:
                    return shown_.error.value_or(QString());
                case Live::Notice:
                    return shown_.notice.value_or(QString());
            }
            return {};
        case Qt::ToolTipRole:
            if (live == Live::Working)
                return plainToolTip(streamedTokensTooltip(shown_.streamedTokens));
            return {};
        case AutomationIdRole:
            switch (live) {
                case Live::Working:
                    return kWorkingId;
                case Live::Streamed:
                    return kStreamedId;
                case Live::Error:
                    return kErrorId;
                case Live::Notice:
                    return kNoticeId;
            }
            return {};
        case WorkingRole:
            return live == Live::Working;
        case ExpandedRole:
            return false;
        default:
            return {};
    }
}

QVariant ChatTranscriptModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (const auto live = liveAt(index.row())) return liveData(*live, role);
    const ChatItem* item = itemAt(index.row());
    if (!item) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return rowPlainText(*item, isExpanded(item->id));
        case AutomationIdRole:
            return item->id;
        case ExpandedRole:
            return isExpanded(item->id);
        case WorkingRole:
            return false;
        default:
            return {};
    }
}

bool ChatTranscriptModel::toggleExpanded(int row) {
    const ChatItem* item = itemAt(row);
    if (!item || item->kind != ChatItem::Kind::Tool) return false;
    // remove() is true only if the id was there, so this one line either closes an open row or
    // opens a folded one.
    if (!expanded_.remove(item->id)) expanded_.insert(item->id);
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
    return true;
}

void ChatTranscriptModel::tick() {
    const int row = workingRow();
    if (row < 0) return;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::AccessibleTextRole});
}

void ChatTranscriptModel::onReplaced(int index) {
    // An index outside the map means the rows no longer match the chat, so they are all built
    // anew.
    if (index < 0 || index >= rowOfItem_.size()) return onReset();
    const bool known = chat_->items().at(index).kind != ChatItem::Kind::Unknown;
    const int row = rowOfItem_[index];
    if (!known && row < 0) return;  // still of a kind without a row
    if (known && row >= 0) {
        const QModelIndex changed = this->index(row);
        emit dataChanged(changed, changed);
        return;
    }
    // The item changed between a known and an unknown kind: its row comes or goes.
    if (known) {
        // The new row goes after the earlier items that have one: with rowOfItem_ {0, -1, 1} and
        // item 1 now known, at is 1, and rebuild moves item 2 to row 2.
        int at = 0;
        for (int i = 0; i < index; ++i)
            if (rowOfItem_[i] >= 0) ++at;
        beginInsertRows({}, at, at);
        rebuild();
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        rebuild();
        endRemoveRows();
    }
}

void ChatTranscriptModel::onAppended(int index) {
    // Only the item right after the last mapped one can be added in place.
    if (index != rowOfItem_.size()) return onReset();
    if (chat_->items().at(index).kind == ChatItem::Kind::Unknown) {
        // The map needs an entry even without a row, or the next append would not match its size
        // and would reset the list.
        rowOfItem_ << -1;
        return;
    }
    // Item rows end where the live rows begin: with 5 item rows the new one becomes row 5, and the
    // live rows move down by one.
    const int row = int(rows_.size());
    beginInsertRows({}, row, row);
    rowOfItem_ << row;
    rows_ << index;
    endInsertRows();
}

void ChatTranscriptModel::onReset() {
    beginResetModel();
    rebuild();
    // Folds of items that are gone go with them.
    QSet<QString> kept;
    for (const ChatItem& item : chat_->items())
        if (expanded_.contains(item.id)) kept.insert(item.id);
    expanded_ = kept;
    endResetModel();
}

void ChatTranscriptModel::onStateChanged() {
    const ChatState before = shown_;
    // Taken over before rows are inserted, because views may ask data() for a new row as soon as
    // endInsertRows announces it.
    shown_ = chat_->state();
    const QList<Live> wanted = liveRows();
    // The live rows keep their order, so each kind that comes or goes is one insert or remove.
    const int first = int(rows_.size());
    for (Live kind : {Live::Working, Live::Streamed, Live::Error, Live::Notice}) {
        const bool had = live_.contains(kind);
        const bool has = wanted.contains(kind);
        if (had == has) continue;
        // Counts the live rows that sort before this kind: with 5 item rows and live_ {Working,
        // Error}, Streamed gets at 1 and so row 6.
        int at = 0;
        while (at < live_.size() && live_[at] < kind) ++at;
        if (has) {
            beginInsertRows({}, first + at, first + at);
            live_.insert(at, kind);
            endInsertRows();
        } else {
            beginRemoveRows({}, first + at, first + at);
            live_.removeAt(at);
            endRemoveRows();
        }
    }
    // With the rows in place, only live rows whose content differs from the earlier snapshot are
    // announced, which spares views a needless new layout.
    for (int at = 0; at < live_.size(); ++at) {
        bool changed = false;
        switch (live_[at]) {
            case Live::Working:
                changed = true;  // the activity, the elapsed time or the tokens
                break;
            case Live::Streamed:
                changed = before.streamingText != shown_.streamingText;
                break;
            case Live::Error:
                changed = before.error != shown_.error;
                break;
            case Live::Notice:
                changed = before.notice != shown_.notice;
                break;
        }
        if (!changed) continue;
        const QModelIndex row = index(first + at);
        emit dataChanged(row, row);
    }
}

}  // namespace lumvane::app
