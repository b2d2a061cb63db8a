#pragma once

#include "app/editor/editordocument.h"
#include "app/editor/rulepreviewrunner.h"
#include "ui/layoutview.h"

#include <QDockWidget>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

struct GameData;
class LandTextureLibrary;

class QAction;
class View3DWidget;

/// View > 3D View: a dock with the map in 3D as the export would write it.
/// While shown it follows the editor's map and the newest rule preview (its
/// shaped land, textures and objects), draws its camera over the layout
/// view, and offers "Look Here in 3D" in the layout view's pop-up menu. It
/// only reads the layout: nothing it does is an edit.
///
/// The land shows the real land textures where the user's game data has
/// them (found as the export finds the masters: OpenMW's configuration in
/// its standard places), else the legend's colour. Textures are read and
/// decoded on a worker thread, each file once; until they are there, the
/// legend's colours show.
class View3DDock : public QDockWidget {
    Q_OBJECT

public:
    View3DDock(EditorDocument* editor, RulePreviewRunner* runner, LayoutView* view,
               QWidget* parent = nullptr);
    ~View3DDock() override;

    /// The 3D view; null until the dock is first shown, and for good where
    /// no OpenGL 3.3 context can be had (the dock then says so).
    View3DWidget* view3D() const { return mWidget; }
    /// Whether this display gives OpenGL 3.3 contexts (worked out once).
    static bool openGLAvailable();
    /// The layout view's pop-up entry that moves the camera to where the
    /// menu opened; visible while the dock is.
    QAction* lookHereAction() const { return mLookHere; }
    /// Moves the camera to look at the layout point from where it is, when
    /// the dock is shown with its 3D view; false otherwise. A double click
    /// on the map where there is no shape comes here.
    bool lookAt(QPointF layoutPoint);

    /// Takes the map and the preview again (after an import, open or close
    /// of a layout, or a new preview); nothing while hidden.
    void refresh();
    /// Whether the 3D view had the keyboard focus last (menus aside):
    /// File > Export Picture then saves its picture.
    bool isCurrent() const;
    /// Saves what the 3D view shows as a PNG; false with error set when it
    /// cannot.
    bool savePicture(const QString& path, QString* error) const;

    /// The game data the land textures come from, instead of the one found
    /// on this machine (which is looked for when first needed).
    void setGameData(const GameData& data);
    /// Whether textures are being read on the worker thread.
    bool isLoadingTextures() const { return mLoadingTextures; }
    /// How many of the preview's textures the game data gave, in words:
    /// "Textures: 3 of 4 from the game data"; empty before any.
    const QString& textureStatus() const { return mTextureStatus; }

signals:
    /// The texture status changed; details name the textures not found and
    /// why.
    void textureStatusChanged(const QString& status, const QStringList& details);

private:
    void showCamera();
    void shown(bool visible);
    LandTextureLibrary& library();
    void loadTextures(const std::vector<std::string>& files);
    void reportTextures(size_t found, size_t total, bool loading);

    // Guarded: the window lets them go before its docks.
    QPointer<EditorDocument> mEditor;
    QPointer<RulePreviewRunner> mRunner;
    QPointer<LayoutView> mView;
    View3DWidget* mWidget = nullptr;
    QAction* mLookHere;
    bool mCurrent = false;
    std::shared_ptr<LandTextureLibrary> mLibrary;
    bool mLoadingTextures = false;
    QString mTextureStatus;
    size_t mTextureProblemsTold = 0;
};
