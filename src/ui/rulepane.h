#pragma once

#include "app/editor/ruleproperties.h"
#include "layout/rules/rulelinker.h"

#include <QIcon>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class LayoutDocument;
class LayoutView;
class EditorDocument;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
struct RulePreview;
class RuleSet;
class UndoStep;

/// The rule pane: the rule tree of the open layout's rule engine and the
/// property list of the selected rule or sub-rule. The user creates, edits,
/// copies, pastes and deletes rules here, attaches a rule to the shapes
/// selected in the view with a double click, and shows or hides a rule's
/// shapes. Linking itself is the RuleLinker's; the pane only shows it.
class RulePane : public QWidget {
    Q_OBJECT

public:
    /// Tree images.
    enum Image {
        ImageRule = 0,
        ImageHiddenRule = 1,
        ImageTexture = 2,
        ImageObject = 3,
        ImageTerrain = 4
    };
    /// Commands of the tree's pop-up menu.
    enum Command {
        NewRule,
        NewTextureSubRule,
        NewObjectSubRule,
        Show,
        Hide,
        ShowAll,
        HideAll,
        Copy,
        Paste,
        Delete,
        NewTerrainSubRule,
    };

    explicit RulePane(QWidget* parent = nullptr);
    ~RulePane() override;

    /// The view whose selection the pane attaches rules to.
    void setView(LayoutView* view) { mView = view; }
    /// Where messages go (a message box unless set).
    void setMessageHandler(std::function<void(const QString&)> handler);

    /// Starts on the editor's open layout and its rule engine (both may be
    /// absent): logs "Init Dialog", reads the catalogue's types and names,
    /// logs "m_allobjtype: %s" and fills the tree.
    void attachDocument(EditorDocument* editor);

    /// After a mouse release in the view: re-links by name and highlights
    /// the rules of the selected shapes.
    void markSelection();
    /// After anything that may have moved rule ids or names under the shapes
    /// (undo, redo, paste of shapes).
    void relinkShapes();

    /// Runs a pop-up menu command on the selected item.
    void runCommand(int command);
    /// Set: writes the property list into the selected node.
    void applyProperties();
    /// Deletes the selected rule or sub-rule.
    void deleteSelected();
    /// Ctrl+C and Ctrl+V of the tree.
    void copySelected();
    void paste();
    /// The double click: attaches the selected item's rule to the view's
    /// selected shapes.
    void attachSelected();
    /// Replaces the condition with the parenthesised form the lint offers
    /// and sets it.
    void takeSuggestion();

    /// Shows what each rule placed in the preview beside the rule (textures
    /// and objects); null hides the counts.
    void setPreviewCounts(std::shared_ptr<const RulePreview> preview);
    /// The count text shown beside a rule's item; empty without a preview.
    QString countText(int id) const;

    /// Selects the tree item of a rule id; false when there is none.
    bool selectId(int id);
    /// The rule id of the selected item; 0 for none.
    int selectedId() const;

    RuleLinker& linker() { return mLinker; }
    const RuleProperties& properties() const { return mProperties; }
    QTreeWidget* tree() const { return mTree; }
    QTableWidget* propertyList() const { return mList; }
    QLabel* lintLabel() const { return mLint; }
    QPushButton* suggestionButton() const { return mTakeSuggestion; }
    QPushButton* setButton() const { return mSet; }
    QPushButton* deleteButton() const { return mDelete; }
    /// The tree item of an id; null when none.
    QTreeWidgetItem* itemOf(int id) const;
    /// The image an item shows.
    static int imageOf(const QTreeWidgetItem* item);
    const QIcon& icon(int image) const { return mIcons[static_cast<std::size_t>(image)]; }

signals:
    /// Shapes changed their look, link or visibility: the view repaints.
    void shapesChanged();
    /// The rule tree changed (a rule or sub-rule added, set, pasted or
    /// deleted).
    void rulesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RuleSet* rules() const;
    LayoutDocument* layout() const;
    void log(const QString& line) const;
    void message(const QString& text) const;
    /// Runs an edit of the rules or of the shapes' rule links as one step
    /// of the layout's history (the history drops it when nothing changed).
    void asStep(const QString& name, const std::function<void()>& edit);
    /// After an undo or redo of rule steps: the tree shows the rules anew.
    void onStepsReplayed(const std::vector<UndoStep*>& steps);
    void syncSettings();

    /// Rebuilds the tree, then selects the item of selectId (when not 0).
    void fillTree(int selectId = 0);
    void fillChildren(QTreeWidgetItem* parent, int id, int level);
    QTreeWidgetItem* makeItem(int id, int level) const;
    void setImage(QTreeWidgetItem* item, int image) const;
    /// Sets an item's text, and the same as its tooltip: the tree elides a
    /// long name.
    static void setItemName(QTreeWidgetItem* item, const QString& name);
    void showCounts();
    /// Drops hidden shapes from the view's selection.
    void deselectHidden();
    /// The item of the top-level rule of an item.
    QTreeWidgetItem* ruleItemOf(QTreeWidgetItem* item) const;

    void showProperties();
    void showLint(const ConditionResult& result);
    void newRule();
    void newSubRule(bool texture);
    void newTerrainSubRule();
    /// Adds the sub-rule add makes under the selected rule (or the rule of
    /// the selected sub-rule) as one step named name.
    void addSubRule(const QString& name, const std::function<int(RuleSet&, int)>& add);
    void setHidden(bool hidden);
    void setAllHidden(bool hidden);
    void showContextMenu(const QPoint& position);

    EditorDocument* mEditor = nullptr;
    LayoutView* mView = nullptr;
    RuleLinker mLinker;
    RuleCatalogue mCatalogue;
    RuleProperties mProperties;
    std::function<void(const QString&)> mMessage;
    std::array<QIcon, 5> mIcons;
    int mCopiedId = -1;
    int mCopiedLevel = -1;
    std::string mSuggestion;
    std::shared_ptr<const RulePreview> mPreview;
    bool mFilling = false;
    QMetaObject::Connection mReplayed;

    QTreeWidget* mTree = nullptr;
    QTableWidget* mList = nullptr;
    QLabel* mLint = nullptr;
    QPushButton* mTakeSuggestion = nullptr;
    QPushButton* mSet = nullptr;
    QPushButton* mDelete = nullptr;
};
