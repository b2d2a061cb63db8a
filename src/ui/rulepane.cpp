/*
 * Shows the rules of the attached editor document as a tree, under a property list for the
 * selected node, and turns tree commands into rule edits recorded in the layout's history.
 * attachDocument points the pane and its linker at the editor's layout and rules and builds the
 * tree. Each tree item keeps its rule node id and its image number under item data roles. Every
 * edit runs through asStep, and onStepsReplayed rebuilds the tree when replayed steps include rule
 * steps. The pane emits rulesChanged and shapesChanged after its edits.
 */
#include "ui/rulepane.h"

#include "app/editor/editordocument.h"
#include "generator/mapgenerator.h"
#include "layout/model/layoutdocument.h"
#include "layout/rules/layoutsettingssync.h"
#include "layout/rules/rulepreview.h"
#include "layout/rules/rulesteps.h"
#include "rules/ruleset.h"
#include "rules/terrainrule.h"
#include "ui/layoutview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace {

// Each tree item stores its rule node id in column 0 under this role, and its image number under
// the next role.
constexpr int kIdRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// Rule and catalogue texts: ISO-8859-1 bytes (see ruleText).
QString qs(const std::string& text) {
    // Every rule and catalogue string shown in a widget passes through this helper.
    return ruleText(text);
}

/// The five tree images, drawn here: a rule (a red-outlined area, the look
/// of a linked shape), a hidden rule (the same, greyed and struck through),
/// a texture sub-rule (a tile of sand), an object sub-rule (a tree) and a
/// terrain sub-rule (a hill with a levelled top over a strip of ground).
std::array<QIcon, 5> makeIcons() {
    // The array is indexed by RulePane's image numbers, and setImage reads icons back by those
    // same numbers.
    std::array<QIcon, 5> icons;
    // draw renders one 16 x 16 icon on a transparent pixmap with antialiasing.
    auto draw = [](const std::function<void(QPainter&)>& paint) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
        return QIcon(pixmap);
    };
    // The rule icon and the hidden-rule icon share this outline and differ only in colours and the
    // strike line.
    auto area = [](QPainter& p, QColor fill, QColor line) {
        QPainterPath path;
        path.moveTo(2, 12);
        path.lineTo(5, 3);
        path.lineTo(13, 2);
        path.lineTo(14, 11);
        path.lineTo(8, 14);
        path.closeSubpath();
        p.setBrush(fill);
        p.setPen(QPen(line, 1.5));
        p.drawPath(path);
    };
    icons[RulePane::ImageRule] =
        draw([&](QPainter& p) { area(p, QColor(255, 0, 0, 89), QColor(255, 0, 0)); });
    icons[RulePane::ImageHiddenRule] = draw([&](QPainter& p) {
        area(p, QColor(128, 128, 128, 60), QColor(128, 128, 128));
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(2, 14, 14, 2);
    });
    icons[RulePane::ImageTexture] = draw([](QPainter& p) {
        p.setPen(QPen(QColor(120, 90, 40), 1));
        p.setBrush(QColor(222, 196, 140));
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.setPen(QPen(QColor(170, 130, 70), 1));
        p.drawLine(3, 8, 13, 8);
        p.drawLine(8, 3, 8, 8);
        p.drawLine(5, 8, 5, 13);
        p.drawLine(11, 8, 11, 13);
    });
    icons[RulePane::ImageObject] = draw([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 70, 30));
        p.drawRect(QRectF(7, 10, 2, 5));
        p.setBrush(QColor(40, 140, 50));
        p.drawEllipse(QRectF(3, 1.5, 10, 10));
    });
    icons[RulePane::ImageTerrain] = draw([](QPainter& p) {
        QPainterPath hill;
        hill.moveTo(1, 13);
        hill.lineTo(5, 5);
        hill.lineTo(10, 5);
        hill.lineTo(15, 13);
        hill.closeSubpath();
        p.setPen(QPen(QColor(90, 60, 30), 1));
        p.setBrush(QColor(160, 120, 70));
        p.drawPath(hill);
        p.setPen(QPen(QColor(60, 130, 50), 1.5));
        p.drawLine(QPointF(5, 5), QPointF(10, 5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 130, 50));
        p.drawRect(QRectF(0.5, 13, 15, 2.5));
    });
    return icons;
}

} // namespace

// The icons are made once per pane and kept for the pane's lifetime.
RulePane::RulePane(QWidget* parent) : QWidget(parent), mIcons(makeIcons()) {
    setObjectName(QStringLiteral("rulePane"));
    setMinimumWidth(160);

    // The table only displays. Values are edited through the combo boxes and line edits that
    // showProperties places in column 1.
    mList = new QTableWidget(0, 2);
    mList->setObjectName(QStringLiteral("propertyList"));
    mList->setHorizontalHeaderLabels({tr("Property"), tr("Value")});
    mList->horizontalHeader()->setStretchLastSection(true);
    mList->verticalHeader()->hide();
    mList->setSelectionMode(QAbstractItemView::NoSelection);
    mList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mList->setColumnWidth(0, 90);

    // The lint label and the suggestion button stay hidden until showLint has something to report.
    mLint = new QLabel;
    mLint->setObjectName(QStringLiteral("conditionLint"));
    mLint->setWordWrap(true);
    mLint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mLint->setStyleSheet(QStringLiteral("color: #8a4b00;"));
    mLint->hide();
    mTakeSuggestion = new QPushButton(tr("Use the parenthesised form"));
    mTakeSuggestion->setObjectName(QStringLiteral("takeSuggestion"));
    mTakeSuggestion->hide();
    connect(mTakeSuggestion, &QPushButton::clicked, this, &RulePane::takeSuggestion);

    mSet = new QPushButton(tr("Set"));
    mSet->setObjectName(QStringLiteral("setButton"));
    mDelete = new QPushButton(tr("Delete"));
    mDelete->setObjectName(QStringLiteral("deleteButton"));
    connect(mSet, &QPushButton::clicked, this, &RulePane::applyProperties);
    connect(mDelete, &QPushButton::clicked, this, &RulePane::deleteSelected);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mSet);
    buttons->addWidget(mDelete);

    auto* caption = new QLabel(tr("Rule Tree (right-click for menu)"));
    mTree = new QTreeWidget;
    mTree->setObjectName(QStringLiteral("ruleTree"));
    mTree->setHeaderHidden(true);
    // Column 1: what the rule placed in the rule preview, while it is on,
    // as wide as its text; the name takes the rest of the width.
    mTree->setColumnCount(2);
    // Column 0 stretches and column 1 fits its text. Column 1 stays hidden until showCounts has a
    // preview to show.
    mTree->header()->setStretchLastSection(false);
    mTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    mTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    mTree->setColumnHidden(1, true);
    mTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter takes the Delete, Ctrl+C and Ctrl+V keys for the tree; see eventFilter.
    mTree->installEventFilter(this);
    // fillTree clears and refills the tree, which changes the current item many times. mFilling
    // keeps each of those changes from rebuilding the property list.
    connect(mTree, &QTreeWidget::currentItemChanged, this, [this] {
        if (!mFilling)
            showProperties();
    });
    connect(mTree, &QTreeWidget::itemDoubleClicked, this, [this] { attachSelected(); });
    connect(mTree, &QTreeWidget::customContextMenuRequested, this, &RulePane::showContextMenu);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 10);
    column->addWidget(mList, 3);
    column->addWidget(mLint);
    column->addWidget(mTakeSuggestion);
    column->addLayout(buttons);
    column->addWidget(caption);
    column->addWidget(mTree, 4);
}

RulePane::~RulePane() = default;

void RulePane::setMessageHandler(std::function<void(const QString&)> handler) {
    mMessage = std::move(handler);
}

// Without an editor, or an editor without a map, there are no rules.
RuleSet* RulePane::rules() const {
    return mEditor && mEditor->map() ? mEditor->map()->rules() : nullptr;
}

LayoutDocument* RulePane::layout() const {
    return mEditor ? mEditor->layout() : nullptr;
}

void RulePane::log(const QString& line) const {
    if (mEditor)
        mEditor->log(LogLevel::Detail, line.toStdString());
}

// A set handler takes every message; without one, a warning box opens over the pane.
void RulePane::message(const QString& text) const {
    if (mMessage)
        mMessage(text);
    else
        QMessageBox::warning(const_cast<RulePane*>(this), tr("Vekr"), text);
}

// The step is built before edit changes the rules, and pushed onto the layout's history after.
// Without a layout there is no history, and edit runs unrecorded.
void RulePane::asStep(const QString& name, const std::function<void()>& edit) {
    LayoutDocument* doc = layout();
    if (!doc) {
        edit();
        return;
    }
    auto step = std::make_unique<RuleEditStep>(doc, rules(), name);
    edit();
    doc->history().push(std::move(step));
}

// Replays that touch no rule steps leave the tree as it is.
void RulePane::onStepsReplayed(const std::vector<UndoStep*>& steps) {
    bool rulesTouched = false;
    for (const UndoStep* step : steps)
        rulesTouched = rulesTouched || step->kind() == UndoStep::Kind::Rules;
    if (!rulesTouched)
        return;
    // The tree shows the rules as the step left them; the selected node
    // keeps its place when it still exists.
    const int id = selectedId();
    mProperties.clear();
    // The old id is kept only while it is still below the node count. For example, if node 12 was
    // selected and 10 nodes remain, the tree is filled with nothing selected.
    fillTree(rules() && id < rules()->nodeCount() ? id : 0);
    // With no selection, showProperties clears the list. Otherwise selectId has already filled it.
    if (!selectedId())
        showProperties();
    emit rulesChanged();
    emit shapesChanged();
}

void RulePane::setPreviewCounts(std::shared_ptr<const RulePreview> preview) {
    mPreview = std::move(preview);
    showCounts();
}

// A rule missing from the preview's counts shows zeros, as "0 tex, 0 obj". No preview gives an
// empty text.
QString RulePane::countText(int id) const {
    if (!mPreview)
        return {};
    const auto found = mPreview->counts.find(id);
    const RulePreview::RuleCount count =
        found == mPreview->counts.end() ? RulePreview::RuleCount{} : found->second;
    return tr("%1 tex, %2 obj").arg(count.textures).arg(count.objects);
}

// Only top-level rule items get counts and tips; sub-rules leave column 1 empty.
void RulePane::showCounts() {
    mTree->setColumnHidden(1, !mPreview);
    for (int i = 0; i < mTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = mTree->topLevelItem(i);
        const int id = item->data(0, kIdRole).toInt();
        item->setText(1, countText(id));
        QString tip;
        if (mPreview) {
            const auto found = mPreview->counts.find(id);
            const RulePreview::RuleCount count =
                found == mPreview->counts.end() ? RulePreview::RuleCount{} : found->second;
            tip = tr("In the rule preview: %1 texture squares painted, %2 objects placed")
                      .arg(count.textures)
                      .arg(count.objects);
        }
        item->setToolTip(1, tip);
        item->setForeground(1, palette().color(QPalette::Disabled, QPalette::Text));
    }
}

void RulePane::syncSettings() {
    if (mEditor && layout() && mEditor->map())
        syncLayoutSettings(*layout(), *mEditor->map(), mEditor->mapPath());
}

// The copy state is reset, because the copied id and level refer to the previous rule set.
void RulePane::attachDocument(EditorDocument* editor) {
    mEditor = editor;
    mCopiedId = -1;
    mCopiedLevel = -1;
    mLinker.setLogSink(editor ? &editor->logSink() : nullptr);
    // The layout before may be gone already: the connection is dropped
    // through its handle, never through the old layout.
    disconnect(mReplayed);
    mLinker.setLayout(layout());
    mLinker.setRules(rules());
    if (LayoutDocument* doc = layout())
        mReplayed =
            connect(doc, &LayoutDocument::stepsReplayed, this,
                    [this](const std::vector<UndoStep*>& steps) { onStepsReplayed(steps); });
    // Without a layout the pane is emptied, and nothing below runs.
    if (!layout()) {
        mTree->clear();
        mProperties.clear();
        mList->setRowCount(0);
        return;
    }
    log(QStringLiteral("Init Dialog"));
    // The catalogue is reloaded from the new rules, or reset when there are none, before the tree
    // and the property list read it.
    if (RuleSet* r = rules())
        mCatalogue.load(*r);
    else
        mCatalogue = RuleCatalogue();
    syncSettings();
    fillTree();
    log(QStringLiteral("m_allobjtype: %1").arg(qs(mCatalogue.objectTypeChoices())));
    mProperties.clear();
    showProperties();
}

// ---- The tree ----

QTreeWidgetItem* RulePane::makeItem(int id, int level) const {
    // The caller must make sure rules() is not null, because r is used without a check. Sub-rules
    // get their image from their type. A top-level rule shows as hidden only if it has at least
    // one shape and all of them are hidden, so a rule with no shapes shows as a plain rule.
    auto* item = new QTreeWidgetItem;
    const RuleSet* r = rules();
    const char* name = r->ruleName(id);
    setItemName(item, name ? qs(name) : QString());
    item->setData(0, kIdRole, id);
    int image = ImageRule;
    if (level > 0) {
        const char* type = r->ruleType(id);
        if (type && std::string(type) == "Texture")
            image = ImageTexture;
        else if (terrainrule::isTerrainType(type))
            image = ImageTerrain;
        else
            image = ImageObject;
    } else if (LayoutDocument* doc = layout()) {
        // A rule whose shapes are all hidden shows as hidden.
        bool any = false;
        bool allHidden = true;
        for (const auto& shape : doc->objects()) {
            if (shape->ruleIndex() == id) {
                any = true;
                allHidden = allHidden && shape->isHidden();
            }
        }
        if (any && allHidden)
            image = ImageHiddenRule;
    }
    setImage(item, image);
    return item;
}

void RulePane::setItemName(QTreeWidgetItem* item, const QString& name) {
    // The name column gives way to the preview's counts and elides a long
    // name; the tooltip shows it whole.
    item->setText(0, name);
    item->setToolTip(0, name);
}

void RulePane::setImage(QTreeWidgetItem* item, int image) const {
    // The image number is also stored in the item, so imageOf can read it back later.
    item->setIcon(0, mIcons[static_cast<std::size_t>(image)]);
    item->setData(0, kImageRole, image);
}

// A null item gives -1, which is no image number.
int RulePane::imageOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kImageRole).toInt() : -1;
}

// The walk is depth-first. The root's children become top-level items at level 0, their children
// are added at level 1, and so on.
void RulePane::fillChildren(QTreeWidgetItem* parent, int id, int level) {
    const RuleSet* r = rules();
    const int count = r->childCount(id);
    for (int k = 0; k < count; ++k) {
        const int child = r->childAt(id, k);
        QTreeWidgetItem* item = makeItem(child, level);
        if (parent)
            parent->addChild(item);
        else
            mTree->addTopLevelItem(item);
        fillChildren(item, child, level + 1);
    }
}

// Shapes are relinked by name before the tree is read. A ruleDataId of 0 means there is no rule
// data, which leaves the tree empty.
void RulePane::fillTree(int selectId) {
    mLinker.relinkByName();
    mFilling = true;
    mTree->clear();
    if (const int root = mLinker.ruleDataId())
        fillChildren(nullptr, root, 0);
    mFilling = false;
    showCounts();
    if (selectId)
        this->selectId(selectId);
}

// The search runs through every item, rules and sub-rules alike, and returns the first match or
// null.
QTreeWidgetItem* RulePane::itemOf(int id) const {
    for (QTreeWidgetItemIterator it(mTree); *it; ++it)
        if ((*it)->data(0, kIdRole).toInt() == id)
            return *it;
    return nullptr;
}

// The parent is expanded so that a selected sub-rule is visible.
bool RulePane::selectId(int id) {
    QTreeWidgetItem* item = itemOf(id);
    if (!item)
        return false;
    if (item->parent())
        item->parent()->setExpanded(true);
    mTree->setCurrentItem(item);
    showProperties();
    return true;
}

// An id of 0 means no selection. Callers test the id against 0 throughout.
int RulePane::selectedId() const {
    const QTreeWidgetItem* item = mTree->currentItem();
    return item ? item->data(0, kIdRole).toInt() : 0;
}

// The walk goes up to the top-level rule item. A top-level item or a null is returned unchanged.
QTreeWidgetItem* RulePane::ruleItemOf(QTreeWidgetItem* item) const {
    while (item && item->parent())
        item = item->parent();
    return item;
}

// ---- The property list ----

void RulePane::showProperties() {
    // The list, the lint label and the suggestion button are cleared first. Then the list is
    // rebuilt from the rows.
    mList->setRowCount(0);
    mLint->hide();
    mTakeSuggestion->hide();
    const int id = selectedId();
    RuleSet* r = rules();
    if (!r || !id) {
        mProperties.clear();
        return;
    }
    // The rows are refilled from the rules only for a new node or when they are empty. Unapplied
    // edits therefore survive a redraw of the same node, such as the redraw after a drop-down
    // choice.
    if (mProperties.id() != id || mProperties.rows().empty())
        mProperties.fill(*r, mCatalogue, id);
    const auto& rows = mProperties.rows();
    mList->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const PropertyRow& row = rows[static_cast<std::size_t>(i)];
        mList->setItem(i, 0, new QTableWidgetItem(qs(row.name)));
        switch (row.kind) {
        case PropertyRow::DropDown: {
            auto* box = new QComboBox;
            box->setObjectName(qs(row.name));
            for (const std::string& choice : row.sortedChoices())
                box->addItem(qs(choice));
            // A value the catalogue lacks still shows; an empty one (after a
            // type change) shows nothing until a name is chosen.
            if (!row.value.empty() && box->findText(qs(row.value)) < 0)
                box->addItem(qs(row.value));
            // For an empty value findText returns -1, which leaves the box with no current item.
            box->setCurrentIndex(box->findText(qs(row.value)));
            // The handler captures the row index i, which stays valid because every showProperties
            // call rebuilds all rows.
            connect(box, &QComboBox::activated, this, [this, i, box](int index) {
                mProperties.chooseShown(i, box->itemText(index));
                // Whether this row is the type row is read before showProperties replaces the
                // widgets.
                const bool typeRow =
                    mProperties.rows()[static_cast<std::size_t>(i)].name == std::string("type");
                showProperties();
                if (typeRow) {
                    // The name belongs to the old type: open the new type's
                    // names right away.
                    const int nameRow = mProperties.rowOf("name");
                    if (auto* names = qobject_cast<QComboBox*>(mList->cellWidget(nameRow, 1)))
                        if (names->isVisible())
                            names->showPopup();
                }
            });
            mList->setCellWidget(i, 1, box);
            break;
        }
        case PropertyRow::FreeText: {
            auto* edit = new QLineEdit(qs(row.value));
            edit->setObjectName(qs(row.name));
            edit->setFrame(false);
            connect(edit, &QLineEdit::textEdited, this,
                    [this, i](const QString& text) { mProperties.setShownText(i, text); });
            // Pressing Enter in a text cell applies all rows, like the Set button.
            connect(edit, &QLineEdit::returnPressed, this, &RulePane::applyProperties);
            mList->setCellWidget(i, 1, edit);
            break;
        }
        case PropertyRow::ReadOnly: {
            // A read-only value is shown as a plain cell that is enabled but cannot be edited, in
            // the disabled text colour.
            auto* item = new QTableWidgetItem(qs(row.value));
            item->setFlags(Qt::ItemIsEnabled);
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            mList->setItem(i, 1, item);
            break;
        }
        }
    }
}

void RulePane::showLint(const ConditionResult& result) {
    // The suggestion is kept even when there is no lint. The button appears only when both the
    // lint and the suggestion are present.
    mSuggestion = result.suggestion;
    if (result.lint.empty()) {
        mLint->hide();
        mTakeSuggestion->hide();
        return;
    }
    mLint->setText(qs(result.lint));
    mLint->show();
    mTakeSuggestion->setVisible(!result.suggestion.empty());
}

void RulePane::applyProperties() {
    RuleSet* r = rules();
    const int id = selectedId();
    // The rows must belong to the selected node, otherwise nothing is applied.
    if (!r || !id || mProperties.id() != id)
        return;
    // The rows are copied, because fill below replaces mProperties' own rows.
    const std::vector<PropertyRow> rows = mProperties.rows();
    ConditionResult result;
    asStep(tr("Set Rule"), [&] {
        // After a refusal the rename below is skipped, and the refusal is shown once the step is
        // done.
        result = ::applyProperties(*r, id, rows);
        if (!result.refusal.empty())
            return; // nothing was set
        for (const PropertyRow& row : rows) {
            if (row.name == "name") {
                if (QTreeWidgetItem* item = itemOf(id))
                    setItemName(item, qs(row.value));
                // Shapes are renamed to the node's new name, so relinking by name still finds this
                // rule.
                mLinker.renameShapes(id, row.value);
            }
        }
    });
    if (!result.refusal.empty()) {
        message(QString::fromStdString(result.refusal));
        return;
    }
    emit rulesChanged();
    // Show what was stored (the condition with operator words).
    mProperties.fill(*r, mCatalogue, id);
    showProperties();
    showLint(result);
    // A parse error position is reported only when a condition is present and the position is
    // positive, after the stored values are shown.
    if (result.present && result.errorPosition > 0)
        message(QStringLiteral("Parse error in formula at position %1").arg(result.errorPosition));
}

void RulePane::takeSuggestion() {
    // The stored suggestion is written into the condition row and applied as if the user had typed
    // it and pressed Set.
    const int row = mProperties.rowOf("condition");
    if (row < 0 || mSuggestion.empty())
        return;
    mProperties.setText(row, mSuggestion);
    applyProperties();
}

// ---- Commands ----

void RulePane::runCommand(int command) {
    switch (command) {
    case NewRule:
        newRule();
        break;
    case NewTextureSubRule:
        newSubRule(true);
        break;
    case NewObjectSubRule:
        newSubRule(false);
        break;
    case NewTerrainSubRule:
        newTerrainSubRule();
        break;
    case Show:
        setHidden(false);
        break;
    case Hide:
        setHidden(true);
        break;
    case ShowAll:
        setAllHidden(false);
        break;
    case HideAll:
        setAllHidden(true);
        break;
    case Copy:
        copySelected();
        break;
    case Paste:
        paste();
        break;
    case Delete:
        deleteSelected();
        break;
    default:
        break;
    }
}

void RulePane::newRule() {
    RuleSet* r = rules();
    // A rule needs both a rule set and its rule data root. The message names the rules.xml in the
    // editor's data folder.
    if (!r || !mLinker.ruleDataId()) {
        const std::string file =
            mEditor ? (std::filesystem::path(mEditor->dataFolder()) / "rules.xml").string()
                    : std::string("rules.xml");
        message(tr("No rule can be made: the rule file %1 was not loaded. Put a rules.xml "
                   "there and open the layout again.")
                    .arg(QString::fromStdString(file)));
        return;
    }
    int id = 0;
    asStep(tr("New Rule"), [&] { id = r->newRule("New Rule"); });
    // The new rule is appended as a top-level item without a rebuild, then selected so its
    // properties show.
    mTree->addTopLevelItem(makeItem(id, 0));
    selectId(id);
    emit rulesChanged();
}

void RulePane::newSubRule(bool texture) {
    addSubRule(texture ? tr("New Texture Sub-Rule") : tr("New Object Sub-Rule"),
               [texture](RuleSet& r, int parent) {
                   if (texture)
                       return r.addItem(parent, {"type", "name", "value", "condition"},
                                        {"Texture", "Sand", "Tx_sand_01.tga", "1"});
                   return r.addItem(parent,
                                    {"type", "name", "value", "condition", "spacing", "scale",
                                     "fuzz", "rotationX", "rotationY", "rotationZ", "zadjust"},
                                    {"Tree", "flora_tree_wg_01", "f\\Flora_tree_WG_01.NIF", "1",
                                     "1", "1.0", "0", "0", "0", "0", "0"});
               });
}

void RulePane::newTerrainSubRule() {
    // Every number of every shaping, so that the shaping can be changed in
    // the list; each shaping reads only its own.
    addSubRule(tr("New Terrain Sub-Rule"), [](RuleSet& r, int parent) {
        return r.addItem(parent,
                         {"type", "name", "condition", "shaping", "level", "amount", "falloff",
                          "width", "maxgrade", "depth", "downhill"},
                         {terrainrule::kType, "plateau", "1", "flatten", "mean", "16", "8", "4",
                          "8", "12", "1"});
    });
}

void RulePane::addSubRule(const QString& name, const std::function<int(RuleSet&, int)>& add) {
    RuleSet* r = rules();
    QTreeWidgetItem* selected = mTree->currentItem();
    if (!r || !selected)
        return;
    // With a sub-rule selected, the new sub-rule goes to that sub-rule's parent. For example, with
    // a texture under "Forest" selected, it is added to "Forest".
    QTreeWidgetItem* target = selected->parent() ? selected->parent() : selected;
    const int parent = target->data(0, kIdRole).toInt();
    int id = 0;
    asStep(name, [&] {
        id = add(*r, parent);
        // Shapes are relinked only when a node was really added. An id of 0 means the add failed,
        // and the tree stays unchanged.
        if (id)
            mLinker.relinkByName();
    });
    if (!id)
        return;
    // The new item's level comes from the rule set, so it gets the image for its type.
    target->addChild(makeItem(id, r->levelOf(id)));
    target->setExpanded(true);
    emit rulesChanged();
}

void RulePane::setHidden(bool hidden) {
    // Hiding acts on the top-level rule of the selection, even when a sub-rule is selected.
    QTreeWidgetItem* rule = ruleItemOf(mTree->currentItem());
    if (!rule)
        return;
    asStep(hidden ? tr("Hide Rule") : tr("Show Rule"),
           [&] { mLinker.setRuleHidden(rule->data(0, kIdRole).toInt(), hidden); });
    setImage(rule, hidden ? ImageHiddenRule : ImageRule);
    deselectHidden();
    emit shapesChanged();
}

void RulePane::setAllHidden(bool hidden) {
    // The images are set before the change is recorded. deselectHidden then drops any shapes that
    // became hidden.
    for (int i = 0; i < mTree->topLevelItemCount(); ++i)
        setImage(mTree->topLevelItem(i), hidden ? ImageHiddenRule : ImageRule);
    asStep(hidden ? tr("Hide All Rules") : tr("Show All Rules"),
           [&] { mLinker.setAllHidden(hidden); });
    deselectHidden();
    emit shapesChanged();
}

void RulePane::deselectHidden() {
    if (!mView)
        return;
    // A hidden shape cannot be seen, picked or edited: it leaves the
    // selection (the view never selects one).
    const std::vector<LayoutShape*> selected = mView->selection();
    LayoutView::SelectionChange change(mView);
    // Only hidden shapes leave the selection; visible ones stay selected.
    for (LayoutShape* shape : selected)
        if (shape->isHidden())
            mView->deselect(shape);
}

void RulePane::deleteSelected() {
    QTreeWidgetItem* item = mTree->currentItem();
    if (!item || !rules())
        return;
    // A top-level rule has no parent, which gives 0. Both the step name and the later selection
    // depend on this value.
    const int parentId = item->parent() ? item->parent()->data(0, kIdRole).toInt() : 0;
    asStep(parentId ? tr("Delete Sub-Rule") : tr("Delete Rule"),
           [&] { mLinker.deleteNode(item->data(0, kIdRole).toInt()); });
    mProperties.clear();
    // The parent comes before the deleted node, so its id did not move.
    fillTree(parentId);
    // After a top-level rule is deleted nothing is selected, so the property list is cleared here.
    if (!parentId)
        showProperties();
    emit rulesChanged();
    emit shapesChanged();
}

void RulePane::copySelected() {
    log(QStringLiteral("COPY"));
    RuleSet* r = rules();
    const int id = selectedId();
    if (!r || !id)
        return;
    // The level decides where paste puts the copy: 0 for a top-level rule, and above 0 for a
    // sub-rule.
    mCopiedId = id;
    mCopiedLevel = r->levelOf(id);
    r->copyToClipboard(id);
}

void RulePane::paste() {
    log(QStringLiteral("PASTE"));
    RuleSet* r = rules();
    if (!r)
        return;
    int id = 0;
    QTreeWidgetItem* selected = mTree->currentItem();
    // Nothing copied leaves the level at -1. A sub-rule can only be pasted with some node
    // selected.
    if (mCopiedLevel < 0 || (mCopiedLevel > 0 && !selected))
        return;
    asStep(tr("Paste Rule"), [&] {
        // A copied sub-rule goes into the top-level rule of the selection, so pasting with a
        // sub-rule selected adds the copy beside it.
        id = mCopiedLevel > 0 ? r->pasteInto(ruleItemOf(selected)->data(0, kIdRole).toInt())
                              : r->pasteRule();
    });
    // The tree is rebuilt and the pasted node is selected.
    fillTree(id);
    emit rulesChanged();
}

void RulePane::attachSelected() {
    log(QStringLiteral("DBLCLICK"));
    QTreeWidgetItem* rule = ruleItemOf(mTree->currentItem());
    if (!rule)
        return;
    // The layout settings are synced from the map before the linker attaches shapes.
    syncSettings();
    std::vector<LayoutShape*> shapes;
    if (mView)
        shapes = mView->selection();
    int attached = 0;
    asStep(tr("Attach Rule"),
           [&] { attached = mLinker.attach(rule->data(0, kIdRole).toInt(), shapes); });
    // An attached rule has visible shapes, so its hidden image is cleared.
    if (attached)
        setImage(rule, ImageRule);
    if (mEditor) {
        const std::string name = rule->text(0).toStdString();
        // The log counts every selected shape when the attach succeeded, and reports zero when it
        // did not.
        const int count = attached ? int(shapes.size()) : 0;
        if (count > 0)
            mEditor->log(LogLevel::Info, formatText("Attached the rule \"%s\" to %d shape%s.",
                                                    name.c_str(), count, count == 1 ? "" : "s"));
        else
            mEditor->log(LogLevel::Note,
                         formatText("The rule \"%s\" was not attached: select one or more "
                                    "shapes in the view first.",
                                    name.c_str()));
    }
    emit shapesChanged();
    // The selected shapes changed rules: the tree marks their new one.
    if (!shapes.empty())
        markSelection();
}

void RulePane::relinkShapes() {
    mLinker.relinkByName();
    emit shapesChanged();
}

void RulePane::markSelection() {
    syncSettings();
    // Marking needs a view and a layout.
    if (!mView || !layout())
        return;
    // While the window changes layouts the view may drop its selection
    // before the pane is attached to the new layout: the linker still points
    // at the layout and rules that have gone. Attaching rebuilds the tree.
    if (mLinker.layout() != layout() || mLinker.rules() != rules())
        return;
    // All items are reset to a plain font with no background. Then each rule used by the selection
    // is marked bold on a pale red background, and a marked sub-rule's rule is expanded.
    const std::vector<int> ids = mLinker.rulesOfSelection(mView->selection());
    QFont plain = mTree->font();
    QFont bold = plain;
    bold.setBold(true);
    for (QTreeWidgetItemIterator it(mTree); *it; ++it) {
        (*it)->setFont(0, plain);
        (*it)->setBackground(0, QBrush());
    }
    for (int id : ids) {
        if (QTreeWidgetItem* item = itemOf(id)) {
            item->setFont(0, bold);
            item->setBackground(0, QColor(255, 220, 220));
            if (item->parent())
                ruleItemOf(item)->setExpanded(true);
        }
    }
}

void RulePane::showContextMenu(const QPoint& position) {
    QMenu menu(this);
    // The menu lists every command of runCommand. Separators go before Show, Copy and Delete.
    const std::pair<int, QString> entries[] = {
        {NewRule, tr("New Rule")},
        {NewTextureSubRule, tr("New Texture Sub-Rule")},
        {NewObjectSubRule, tr("New Object Sub-Rule")},
        {NewTerrainSubRule, tr("New Terrain Sub-Rule")},
        {Show, tr("Show")},
        {Hide, tr("Hide")},
        {ShowAll, tr("Show All")},
        {HideAll, tr("Hide All")},
        {Copy, tr("Copy")},
        {Paste, tr("Paste")},
        {Delete, tr("Delete")},
    };
    for (const auto& [command, text] : entries) {
        if (command == Show || command == Copy || command == Delete)
            menu.addSeparator();
        QAction* action = menu.addAction(text);
        action->setData(command);
    }
    // The request gives the position in the viewport's coordinates, and menu.exec needs screen
    // coordinates.
    if (QAction* chosen = menu.exec(mTree->viewport()->mapToGlobal(position)))
        runCommand(chosen->data().toInt());
}

bool RulePane::eventFilter(QObject* watched, QEvent* event) {
    // Accepting the ShortcutOverride keeps the window's shortcut from taking the key. The command
    // itself runs only on the KeyPress that follows.
    if (watched == mTree &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        // The keys taken here are Delete without Ctrl, Ctrl+C and Ctrl+V.
        const bool ours = (key->key() == Qt::Key_Delete && !ctrl) ||
                          (ctrl && (key->key() == Qt::Key_C || key->key() == Qt::Key_V));
        if (ours) {
            // The window's Copy, Paste and Delete shortcuts act on shapes;
            // in the tree these keys act on rules.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (key->key() == Qt::Key_Delete)
                    deleteSelected();
                else if (key->key() == Qt::Key_C)
                    copySelected();
                else
                    paste();
            }
            return true;
        }
    }
    // All other events, and all events on other objects, go to the default filter.
    return QWidget::eventFilter(watched, event);
}
