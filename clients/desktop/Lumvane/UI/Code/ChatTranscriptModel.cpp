#include "Lumvane/UI/Code/ChatTranscriptModel.h"

#include <QDateTime>

#include "Lumvane/UI/Code/ChatRowText.h"
#include "Lumvane/UI/Code/WorkingText.h"

namespace lumvane::app {

ChatTranscriptModel::ChatTranscriptModel(ClaudeChat* chat, QObject* parent)
    : QAbstractListModel(parent),
      chat_(chat),
      now_([] { return double(QDateTime::currentMSecsSinceEpoch()); }) {
    rebuild();
    working_ = chat_ && showsWorking(chat_->state());
    if (!chat_) return;
    connect(chat_, &ClaudeChat::itemReplaced, this, &ChatTranscriptModel::onReplaced);
    connect(chat_, &ClaudeChat::itemAppended, this, &ChatTranscriptModel::onAppended);
    connect(chat_, &ClaudeChat::itemsReset, this, &ChatTranscriptModel::onReset);
    connect(chat_, &ClaudeChat::stateChanged, this, &ChatTranscriptModel::onStateChanged);
}

void ChatTranscriptModel::setClock(std::function<double()> nowMs) {
    now_ = std::move(nowMs);
    tick();
}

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
    return int(rows_.size()) + (working_ ? 1 : 0);
}

const ChatItem* ChatTranscriptModel::itemAt(int row) const {
    if (!chat_ || row < 0 || row >= rows_.size()) return nullptr;
    return &chat_->items().at(rows_[row]);
}

bool ChatTranscriptModel::isWorkingRow(int row) const {
    return working_ && row == workingRow();
}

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
    const ChatState& state = chat_->state();
    QString text = activityLook(state.activity).text;
    if (auto elapsed = elapsedText(state.runStartedAtMs, now_()))
        text += QStringLiteral(", ") + *elapsed;
    return text;
}

QVariant ChatTranscriptModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (isWorkingRow(index.row())) {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return workingText();
            case Qt::ToolTipRole:
                return streamedTokensTooltip(chat_->state().streamedTokens);
            case AutomationIdRole:
                return kWorkingId;
            case WorkingRole:
                return true;
            case ExpandedRole:
                return false;
            default:
                return {};
        }
    }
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
    if (!expanded_.remove(item->id)) expanded_.insert(item->id);
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
    return true;
}

void ChatTranscriptModel::tick() {
    if (!working_) return;
    const QModelIndex changed = index(workingRow());
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::AccessibleTextRole});
}

void ChatTranscriptModel::onReplaced(int index) {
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
    if (index != rowOfItem_.size()) return onReset();
    if (chat_->items().at(index).kind == ChatItem::Kind::Unknown) {
        rowOfItem_ << -1;
        return;
    }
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
    const bool working = showsWorking(chat_->state());
    if (working == working_) {
        tick();
        return;
    }
    const int row = workingRow();
    if (working) {
        beginInsertRows({}, row, row);
        working_ = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        working_ = false;
        endRemoveRows();
    }
}

}  // namespace lumvane::app
