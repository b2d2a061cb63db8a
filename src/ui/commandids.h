#pragma once

/// The commands of the menus, toolbars and shortcuts; each QAction carries
/// its command in data(). The numbers are the compiler's and live only for
/// the run: nothing stores them. 0 is no command (a separator in the lists
/// that build menus and toolbars).
namespace cmd {

/// How many recent files the File menu lists.
inline constexpr int kRecentFileCount = 4;

enum Command : int {
    None = 0,
    FileNew,
    FileImportMapEmpty, // Import Map of the menu without a layout
    FileImportMap,
    FileOpen,
    FileExportMap,
    FileClose,
    FileSave,
    FileSaveAs,
    FilePrintSetup,
    FilePrint,
    FilePrintPreview,
    FileExportPicture, // the view as a PNG or PDF picture
    RecentFile,        // the Recent File submenu, and its entry while the list is empty
    RecentFileLast = RecentFile + kRecentFileCount, // the files are RecentFile + 1..RecentFileLast
    AppExit,
    EditUndo,
    EditRedo,
    EditCut,
    EditCopy,
    EditPaste,
    EditClear,
    EditSelect,
    EditSelectAll,
    EditProperties,
    EditLinks,
    EditObject,
    InsertObject,
    Search,
    CancelTool,
    ViewGrid,
    ViewObjectsBorder,
    ViewStatusBar,
    ViewToolbars,
    ViewFormatBar,
    ViewCustomize,
    ViewZoom100,
    ViewZoomIn,
    ViewZoomOut,
    ViewZoomFit,
    ViewRelief, // the shaded-relief picture mode
    ViewNextPage,
    ViewPreviousPage,
    ViewRulePreview, // the rule preview over the map
    DrawRect,
    DrawEllipse,
    DrawRoundRect,
    DrawLine,
    DrawArrow,
    DrawPolygon,
    DrawScribble,
    DrawCurve,
    DrawClosedCurve,
    DrawText,
    WindowNew,
    WindowCascade,
    WindowTile,
    WindowArrange,
    AppAbout,
    AppAboutEmpty,
    FontName,
    FontSize,
    TextColor,
    LineColor,
    FillColor,
    MoveToFront,
    MoveToBack,
    MoveForward,
    MoveBack,
    LineWidth,
    LineStyle,
    StartArrow,
    EndArrow,
    PaperColor,
    ViewZoomInStep,  // one zoom step in about the middle of the window
    ViewZoomOutStep, // one zoom step out
    ViewLogDetail,   // the log panel shows the step-by-step trace too
    FileOpenSample,  // the sample layout of the data folder
    HelpQuickStart,
    ViewView3D, // the 3D view's dock
};

} // namespace cmd
