/*
 * Works out how an export's cells meet the land of its master files. build decides, for each map
 * cell, whether it is written new, skipped, replaced or merged with the master's land. It then
 * computes vertex heights so that the written cells join the masters' unwritten cells along shared
 * edges: it holds those vertices at the masters' heights, eases the map towards them over a band,
 * and spreads out steps steeper than the limit. The heights are kept as a node grid plus separate
 * north and east edge rows. build also gathers the masters' normals at held edge vertices and the
 * texture squares to carry over, which carriedTexture, heldNormals and carriedTextures look up
 * afterwards; a failed build leaves those lookups empty.
 */
#include "generator/masterseam.h"

#include "plugin/landrecord.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <set>

namespace {

// Land nodes along a cell's side. kSide is one more, the cell's vertices, because a cell's 65 x 65
// vertices share their last row and column with the neighbouring cells.
constexpr int kNodes = 64;
constexpr int kSide = 65;

// The default texture, carried where a master's square shows none.
const MasterLand::Texture kDefaultTexture{};

// Halves a sum rounding towards minus infinity: -3 gives -2 and 3 gives 1, where plain integer
// division would give -1 for -3.
int32_t floorHalf(int64_t sum) {
    return int32_t(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
}

// Two sweeps over a window of vertices (w x h, row-major): afterwards each
// holds the lowest (down) or highest of its own value and any other's value
// plus (minus) limit per step between them, steps going east-west and
// north-south. As limitSlopes does it, in both directions.
void envelope(std::vector<int32_t>& v, int w, int h, int32_t limit, bool down) {
    auto better = [down](int32_t a, int32_t b) { return down ? std::min(a, b) : std::max(a, b); };
    const int32_t step = down ? limit : -limit;
    // Going down, a neighbour's value plus the limit caps a vertex from above; going up, the
    // neighbour minus the limit bounds it from below. For example, with limit 40 going down, a 100
    // beside a 0 becomes 40.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t p = size_t(y) * size_t(w) + size_t(x);
            if (x > 0)
                v[p] = better(v[p], v[p - 1] + step);
            if (y > 0)
                v[p] = better(v[p], v[p - size_t(w)] + step);
        }
    // The reversed sweep carries values from the east and from the following rows, which the first
    // sweep cannot reach; with four neighbours the two sweeps together cover every path of steps.
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            const size_t p = size_t(y) * size_t(w) + size_t(x);
            if (x + 1 < w)
                v[p] = better(v[p], v[p + 1] + step);
            if (y + 1 < h)
                v[p] = better(v[p], v[p + size_t(w)] + step);
        }
}

} // namespace

// Map cell (cx, cy) shifted by the origin to a grid position of the masters; null when no land is
// set or the land has no cell there.
const MasterLand::Cell* MasterSeam::masterCell(int cx, int cy) const {
    return mLand ? mLand->cell(mOriginX + cx, mOriginY + cy) : nullptr;
}

// Starts from an empty seam, so nothing from an earlier build survives. Fails when the map is not
// exactly cellsX x cellsY whole cells of nodes, when the height grid cannot be created, or when
// memory runs out.
bool MasterSeam::build(const HeightGrid& map, int cellsX, int cellsY, int originX, int originY,
                       const MasterLand& land, const Options& options) {
    *this = MasterSeam();
    mCellsX = cellsX;
    mCellsY = cellsY;
    mOriginX = originX;
    mOriginY = originY;
    mLand = &land;
    // W and H count nodes; the vertex grid (VW x VH) is one larger each way.
    const int W = cellsX * kNodes;
    const int H = cellsY * kNodes;
    if (cellsX < 1 || cellsY < 1 || map.columns() != W || map.rows() != H)
        return false;
    const int VW = W + 1;
    const int VH = H + 1;
    try {
        // Every cell starts as New; a cell over a master's land takes the mode chosen by
        // options.existing instead.
        mUse.assign(size_t(cellsX) * size_t(cellsY), CellUse::New);
        for (int cy = 0; cy < cellsY; ++cy)
            for (int cx = 0; cx < cellsX; ++cx)
                if (land.cell(originX + cx, originY + cy))
                    mUse[size_t(cy) * size_t(cellsX) + size_t(cx)] =
                        options.existing == ExistingLand::Skip      ? CellUse::Skip
                        : options.existing == ExistingLand::Replace ? CellUse::Replace
                                                                    : CellUse::Merge;

        // The map's heights at every vertex: the last row and column repeat
        // the nodes south and west of them, as the land records always had.
        // Heights stay within int16 (the map's, and the masters' held to
        // that range), so the vertex grids take two bytes a vertex.
        std::vector<int16_t> target(size_t(VW) * size_t(VH));
        auto at = [VW](int X, int Y) { return size_t(Y) * size_t(VW) + size_t(X); };
        // The east vertex column (X = W) repeats node W - 1, and the top row does the same with
        // node H - 1. With one cell, for example, vertex 64 repeats node 63.
        for (int Y = 0; Y < VH; ++Y)
            for (int X = 0; X < VW; ++X)
                target[at(X, Y)] = int16_t(
                    std::clamp(map.value(std::min(X, W - 1), std::min(Y, H - 1)), -32767, 32767));
        // The map's own vertex heights before merging. The blended count and the texture choice
        // for merged cells compare against these.
        const std::vector<int16_t> mapTarget = target;

        // The fraction of a height unit the masters' cells met carry: the one
        // most of them share, when it is a whole number of 256ths.
        auto fractionOf = [](const MasterLand::Cell& m) {
            const float h = m.height(0, 0);
            return h - std::floor(h);
        };
        // Counts the fractions of the cells in a ring one cell wider than the map, so the
        // neighbouring cells count too. The std::map keeps the fractions in ascending order.
        std::map<float, int> fractions;
        for (int gy = originY - 1; gy <= originY + cellsY; ++gy)
            for (int gx = originX - 1; gx <= originX + cellsX; ++gx)
                if (const MasterLand::Cell* m = land.cell(gx, gy))
                    ++fractions[fractionOf(*m)];
        int most = 0;
        for (const auto& [fraction, count] : fractions) {
            // Only exact 256ths qualify. Because the comparison is a strict >, a tie keeps the
            // smaller fraction. When no fraction qualifies, mFraction keeps its reset value.
            if (count > most && fraction * 256.0f == std::trunc(fraction * 256.0f)) {
                most = count;
                mFraction = fraction;
            }
        }
        std::set<std::pair<int32_t, int32_t>> fractional;
        // A master height as a whole number of units below the fraction.
        auto whole = [&](const MasterLand::Cell& m, int r, int c) {
            if (fractionOf(m) != mFraction)
                fractional.insert({m.gridX, m.gridY});
            // For example, a master height of 12.25 with a fraction of 0.25 gives 12. A cell whose
            // own fraction differs is still rounded this way, and it is listed in fractional.
            return int16_t(std::clamp(std::lround(double(m.height(r, c)) - double(mFraction)),
                                      -32767L, 32767L));
        };

        // Merged cells: the higher of the master's land and the map's.
        mChangesLand = mFraction != 0.0f;
        // A non-zero fraction already counts as a change to the land, because every master height
        // is taken below it.
        for (int cy = 0; cy < cellsY; ++cy)
            for (int cx = 0; cx < cellsX; ++cx) {
                if (use(cx, cy) != CellUse::Merge)
                    continue;
                const MasterLand::Cell& m = *masterCell(cx, cy);
                // All 65 x 65 vertices are raised, so a merged cell also raises the edges it
                // shares with its neighbours.
                for (int r = 0; r < kSide; ++r)
                    for (int c = 0; c < kSide; ++c) {
                        int16_t& t = target[at(cx * kNodes + c, cy * kNodes + r)];
                        t = std::max(t, whole(m, r, c));
                    }
                mChangesLand = true;
            }

        // Vertices held at a master's height: those of every master cell
        // the export does not write, where they fall on the export's
        // vertices.
        std::vector<char> held(target.size(), 0);
        std::vector<int16_t> heldValue(target.size(), 0);
        int x0 = VW, y0 = VH, x1 = -1, y1 = -1;
        // Scans the ring of cells around the map as well as the cells inside it. Only unwritten
        // master cells fix vertices: those outside the map, or those inside it that are skipped.
        for (int gy = originY - 1; gy <= originY + cellsY; ++gy)
            for (int gx = originX - 1; gx <= originX + cellsX; ++gx) {
                const MasterLand::Cell* m = land.cell(gx, gy);
                if (!m)
                    continue;
                const int cx = gx - originX;
                const int cy = gy - originY;
                const bool inside = cx >= 0 && cx < cellsX && cy >= 0 && cy < cellsY;
                if (inside && use(cx, cy) != CellUse::Skip)
                    continue;
                for (int r = 0; r < kSide; ++r) {
                    const int Y = cy * kNodes + r;
                    // The part of a neighbouring cell beyond the map's vertices is dropped. A cell
                    // west of the map (cx = -1) reaches only with its east edge, at X = 0.
                    if (Y < 0 || Y >= VH)
                        continue;
                    for (int c = 0; c < kSide; ++c) {
                        const int X = cx * kNodes + c;
                        if (X < 0 || X >= VW)
                            continue;
                        const size_t p = at(X, Y);
                        held[p] = 1;
                        // Where two master cells share a vertex, the cell met later in this scan
                        // sets its value.
                        heldValue[p] = whole(*m, r, c);
                        x0 = std::min(x0, X);
                        x1 = std::max(x1, X);
                        y0 = std::min(y0, Y);
                        y1 = std::max(y1, Y);
                    }
                }
            }
        // The set yields the grid positions sorted and without duplicates.
        mFractionalCells.assign(fractional.begin(), fractional.end());

        // Vertices outside the window below keep these target heights.
        std::vector<int16_t> result = target;
        // Nearest held vertex of every vertex of the window worked on, and
        // its distance in nodes.
        std::vector<int32_t> nearest;
        int wx0 = 0, wy0 = 0, ww = 0, wh = 0;
        // A site is a row-major index into the window of width ww, so it decodes to a window
        // column and row.
        auto distanceTo = [&](int x, int y, int32_t site) {
            const int sx = site % ww;
            const int sy = site / ww;
            return std::hypot(double(x - sx), double(y - sy));
        };
        // The limit is at least 1, which also keeps the margin's division below from dividing by
        // zero.
        const int32_t limit = std::max(options.stepLimit, 1);
        // Merged cells take part as well: where the master's land rises
        // above the map's, their edges may hold steps too steep.
        for (int cy = 0; cy < cellsY; ++cy)
            for (int cx = 0; cx < cellsX; ++cx)
                if (use(cx, cy) == CellUse::Merge) {
                    // Merged cells widen the box by their whole extent even when no vertex is
                    // held, so x1 >= 0 below means there is either a held vertex or a merged cell.
                    x0 = std::min(x0, cx * kNodes);
                    x1 = std::max(x1, cx * kNodes + kNodes);
                    y0 = std::min(y0, cy * kNodes);
                    y1 = std::max(y1, cy * kNodes + kNodes);
                }
        // With neither, result stays equal to target and nothing is eased.
        if (x1 >= 0) {
            mChangesLand = true;
            // The window: the held vertices and as far around them as the
            // band and the steepest possible ramp reach. Beyond it the map
            // keeps its heights.
            int32_t lowest = INT32_MAX, highest = INT32_MIN;
            // The height range of the whole map, with held vertices counted at the master's
            // height.
            for (size_t p = 0; p < target.size(); ++p) {
                const int32_t v = held[p] ? heldValue[p] : target[p];
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
            // A ramp rising by the limit per node covers the whole range within (highest - lowest)
            // / limit nodes. For example, a band of 8, heights from -100 to 400 and a limit of 40
            // give 8 + 12 + 2 = 22 nodes around the box.
            const int margin =
                std::max(options.blendNodes, 0) + int((int64_t(highest) - lowest) / limit) + 2;
            wx0 = std::max(x0 - margin, 0);
            wy0 = std::max(y0 - margin, 0);
            const int wx1 = std::min(x1 + margin, VW - 1);
            const int wy1 = std::min(y1 + margin, VH - 1);
            ww = wx1 - wx0 + 1;
            wh = wy1 - wy0 + 1;
            auto win = [&](int x, int y) { return at(wx0 + x, wy0 + y); };
            auto local = [ww](int x, int y) { return size_t(y) * size_t(ww) + size_t(x); };

            // The nearest held vertex, carried from neighbour to neighbour in
            // two sweeps (close to exact for the straight edges of cells).
            nearest.assign(size_t(ww) * size_t(wh), -1);
            // Each held vertex is its own nearest site; every other vertex starts at -1, meaning
            // none yet.
            for (int y = 0; y < wh; ++y)
                for (int x = 0; x < ww; ++x)
                    if (held[win(x, y)])
                        nearest[local(x, y)] = int32_t(local(x, y));
            auto consider = [&](int x, int y, int nx, int ny) {
                if (nx < 0 || ny < 0 || nx >= ww || ny >= wh)
                    return;
                const int32_t site = nearest[local(nx, ny)];
                if (site < 0)
                    return;
                int32_t& mine = nearest[local(x, y)];
                if (mine < 0 || distanceTo(x, y, site) < distanceTo(x, y, mine))
                    mine = site;
            };
            // The forward sweep takes sites from the west and from the three neighbours in the row
            // before, then a backward pass along the same row takes them from the east. The second
            // sweep mirrors this from the opposite corner.
            for (int y = 0; y < wh; ++y) {
                for (int x = 0; x < ww; ++x) {
                    consider(x, y, x - 1, y);
                    consider(x, y, x - 1, y - 1);
                    consider(x, y, x, y - 1);
                    consider(x, y, x + 1, y - 1);
                }
                for (int x = ww - 1; x >= 0; --x)
                    consider(x, y, x + 1, y);
            }
            for (int y = wh - 1; y >= 0; --y) {
                for (int x = ww - 1; x >= 0; --x) {
                    consider(x, y, x + 1, y);
                    consider(x, y, x + 1, y + 1);
                    consider(x, y, x, y + 1);
                    consider(x, y, x - 1, y + 1);
                }
                for (int x = 0; x < ww; ++x)
                    consider(x, y, x - 1, y);
            }

            // Ease into the map over the band.
            const double band = double(std::max(options.blendNodes, 0));
            std::vector<int32_t> eased(size_t(ww) * size_t(wh));
            for (int y = 0; y < wh; ++y)
                for (int x = 0; x < ww; ++x) {
                    const size_t p = win(x, y);
                    int32_t v = target[p];
                    if (held[p]) {
                        v = heldValue[p];
                    } else if (nearest[local(x, y)] >= 0) {
                        const double d = distanceTo(x, y, nearest[local(x, y)]);
                        // With a band of 0 nothing is eased. Vertices at or beyond the band keep
                        // their heights.
                        if (d < band) {
                            const int32_t site = nearest[local(x, y)];
                            const int32_t edge = heldValue[win(site % ww, site / ww)];
                            const double t = d / band;
                            // The weight rises smoothly from 0 at the held edge to 1 at the band's
                            // end. For example, with a band of 8 and a distance of 4, t = 0.5 and
                            // w = 0.5, so an edge of 100 and a map height of 200 give 150.
                            const double w = t * t * (3.0 - 2.0 * t);
                            v = int32_t(std::lround(edge + (double(v) - edge) * w));
                        }
                    }
                    eased[local(x, y)] = v;
                }

            // Steps that still exceed the limit are spread out: between the
            // highest land at or below the eased heights whose steps fit and
            // the lowest at or above them, kept within reach of every held
            // vertex, which keeps its height.
            std::vector<int32_t> lower = eased, upper = eased;
            // lower becomes the highest land at or below eased whose steps all fit within the
            // limit; upper becomes the lowest such land at or above it.
            envelope(lower, ww, wh, limit, true);
            envelope(upper, ww, wh, limit, false);
            // Stands for no bound. A vertex with no held vertex in the window keeps kFar as its
            // ceiling and -kFar as its floor.
            constexpr int32_t kFar = 1 << 28;
            std::vector<int32_t> ceiling(eased.size()), floor(eased.size());
            for (int y = 0; y < wh; ++y)
                for (int x = 0; x < ww; ++x) {
                    const size_t p = win(x, y);
                    // After the envelopes, ceiling is the lowest value of any held height plus the
                    // limit per step to that vertex, and floor is the highest held height minus
                    // it. Staying between them keeps every held vertex reachable within the limit.
                    ceiling[local(x, y)] = held[p] ? heldValue[p] : kFar;
                    floor[local(x, y)] = held[p] ? heldValue[p] : -kFar;
                }
            envelope(ceiling, ww, wh, limit, true);
            envelope(floor, ww, wh, limit, false);
            for (int y = 0; y < wh; ++y)
                for (int x = 0; x < ww; ++x) {
                    const size_t q = local(x, y);
                    const size_t p = win(x, y);
                    // Takes the point midway between the two envelopes. The sum is done in int64
                    // so it cannot overflow. For example, lower 90 and upper 110 give 100, which
                    // is then held between floor and ceiling.
                    int32_t v = floorHalf(int64_t(lower[q]) + upper[q]);
                    v = std::min(std::max(v, floor[q]), ceiling[q]);
                    // Held vertices keep the master's height exactly.
                    result[p] = held[p] ? heldValue[p] : int16_t(std::clamp(v, -32767, 32767));
                }
        }

        // What the seam did, over the vertices of the cells written.
        auto written = [&](int X, int Y) {
            // Vertex X lies in cells (X - 1) / 64 to X / 64, so X = 64 touches cells 0 and 1 and X
            // = 0 touches only cell 0. The vertex counts as written when any of those cells is
            // written.
            for (int cy = std::max((Y - 1) / kNodes, 0); cy <= std::min(Y / kNodes, cellsY - 1);
                 ++cy)
                for (int cx = std::max((X - 1) / kNodes, 0); cx <= std::min(X / kNodes, cellsX - 1);
                     ++cx)
                    if (use(cx, cy) != CellUse::Skip)
                        return true;
            return false;
        };
        for (int Y = 0; Y < VH; ++Y)
            for (int X = 0; X < VW; ++X) {
                const size_t p = at(X, Y);
                if (!written(X, Y))
                    continue;
                // Only written vertices are counted. The blended count compares with the map
                // before merging, so heights raised by merging count as blended too.
                mHeldVertices += held[p];
                mBlendedVertices += !held[p] && result[p] != mapTarget[p];
                // A step between two held vertices belongs to the master's own land and is not
                // counted.
                if (X + 1 < VW && written(X + 1, Y) && !(held[p] && held[p + 1]) &&
                    std::abs(result[p + 1] - result[p]) > limit)
                    ++mSteepSteps;
                if (Y + 1 < VH && written(X, Y + 1) && !(held[p] && held[p + size_t(VW)]) &&
                    std::abs(result[p + size_t(VW)] - result[p]) > limit)
                    ++mSteepSteps;
            }

        // Heights are stored only when the land changed; otherwise mHeights and the edge rows stay
        // as reset.
        if (mChangesLand) {
            // The grid holds the W x H nodes. The extra vertex row goes to mNorthEdge (row H) and
            // the extra column to mEastEdge (column W).
            if (!mHeights.create(map.extents(), W, H, false, map.spatialReference()))
                return false;
            for (int Y = 0; Y < H; ++Y)
                for (int X = 0; X < W; ++X)
                    mHeights.setValue(X, Y, result[at(X, Y)]);
            mNorthEdge.resize(size_t(VW));
            for (int X = 0; X < VW; ++X)
                mNorthEdge[size_t(X)] = result[at(X, H)];
            mEastEdge.resize(size_t(VH));
            for (int Y = 0; Y < VH; ++Y)
                mEastEdge[size_t(Y)] = result[at(W, Y)];
        }

        // The masters' normals at the held vertices of the written cells:
        // only a cell's edges can be shared.
        for (int cy = 0; cy < cellsY; ++cy)
            for (int cx = 0; cx < cellsX; ++cx) {
                if (use(cx, cy) == CellUse::Skip)
                    continue;
                std::vector<HeldNormal> normals;
                for (int r = 0; r < kSide; ++r)
                    for (int c = 0; c < kSide; ++c) {
                        if (r != 0 && r != kNodes && c != 0 && c != kNodes)
                            continue;
                        const int X = cx * kNodes + c;
                        const int Y = cy * kNodes + r;
                        if (!held[at(X, Y)])
                            continue;
                        const MasterLand::Cell* m = nullptr;
                        // Looks at the cells sharing the vertex: the row below as well when r is
                        // 0, the row above when r is 64, and likewise for columns. The written
                        // cell itself is passed over, and the first unwritten cell that has
                        // normals is used.
                        for (int gy = cy - (r == 0); gy <= cy + (r == kNodes) && !m; ++gy)
                            for (int gx = cx - (c == 0); gx <= cx + (c == kNodes) && !m; ++gx) {
                                const bool inside =
                                    gx >= 0 && gx < cellsX && gy >= 0 && gy < cellsY;
                                if (inside && use(gx, gy) != CellUse::Skip)
                                    continue;
                                m = land.cell(originX + gx, originY + gy);
                                if (m && !m->hasNormals)
                                    m = nullptr;
                            }
                        if (!m)
                            continue;
                        // k indexes the vertex in that master cell's 65 x 65 grid, with three
                        // normal components per vertex. The held normal is keyed by its index r *
                        // 65 + c in the written cell.
                        const size_t k = size_t(Y - (m->gridY - originY) * kNodes) * kSide +
                                         size_t(X - (m->gridX - originX) * kNodes);
                        normals.push_back(
                            {r * kSide + c,
                             {m->normals[3 * k], m->normals[3 * k + 1], m->normals[3 * k + 2]}});
                    }
                if (!normals.empty())
                    mHeldNormals.emplace(cy * cellsX + cx, std::move(normals));
            }

        // Textures carried from the masters.
        for (int cy = 0; cy < cellsY; ++cy)
            for (int cx = 0; cx < cellsX; ++cx) {
                const CellUse u = use(cx, cy);
                if (u == CellUse::Skip)
                    continue;
                // The 16 x 16 texture squares of a cell, each 4 x 4 nodes; a null entry carries
                // nothing.
                std::vector<const MasterLand::Texture*> squares(256, nullptr);
                bool any = false;
                auto squareTexture = [&](const MasterLand::Cell& m, int tx, int ty) {
                    if (!m.hasTextures)
                        return &kDefaultTexture;
                    // A master cell without textures, or an entry the land does not resolve, gives
                    // the default texture. The clamps turn a square index of 16 (a vertex on a
                    // cell's far edge) into 15.
                    const uint16_t entry = m.textures[size_t(LandRecord::textureSquareIndex(
                        std::clamp(ty, 0, 15), std::clamp(tx, 0, 15)))];
                    const MasterLand::Texture* t = land.texture(m, entry);
                    return t ? t : &kDefaultTexture;
                };
                for (int ty = 0; ty < 16; ++ty)
                    for (int tx = 0; tx < 16; ++tx) {
                        // Each square is judged at its centre node, 2 nodes in from its corner.
                        const int X = cx * kNodes + tx * 4 + 2;
                        const int Y = cy * kNodes + ty * 4 + 2;
                        const MasterLand::Texture* carried = nullptr;
                        if (u == CellUse::Merge) {
                            const MasterLand::Cell& m = *masterCell(cx, cy);
                            // In a merged cell, the master's texture is carried wherever the
                            // master's land is at least as high as the map's was there.
                            if (whole(m, ty * 4 + 2, tx * 4 + 2) >= mapTarget[at(X, Y)])
                                carried = squareTexture(m, tx, ty);
                        }
                        // Otherwise, with texture blending on, a square within half the band of a
                        // held vertex takes the texture of the unwritten master cell that holds
                        // that vertex.
                        if (!carried && options.blendTextures && !nearest.empty() && X >= wx0 &&
                            X < wx0 + ww && Y >= wy0 && Y < wy0 + wh) {
                            const int32_t site =
                                nearest[size_t(Y - wy0) * size_t(ww) + size_t(X - wx0)];
                            if (site >= 0 &&
                                distanceTo(X - wx0, Y - wy0, site) < 0.5 * options.blendNodes) {
                                // The square of the master cell holding the
                                // nearest held vertex.
                                const int SX = wx0 + site % ww;
                                const int SY = wy0 + site / ww;
                                // The cells that can hold vertex SY run from (SY - 1) / 64 to SY /
                                // 64. The - (SY < 1) term reaches cell -1 when SY = 0, because
                                // integer division turns -1 / 64 into 0.
                                for (int gy = (SY - 1) / kNodes - (SY < 1);
                                     gy <= SY / kNodes && !carried; ++gy)
                                    for (int gx = (SX - 1) / kNodes - (SX < 1);
                                         gx <= SX / kNodes && !carried; ++gx) {
                                        const bool inside =
                                            gx >= 0 && gx < cellsX && gy >= 0 && gy < cellsY;
                                        if (inside && use(gx, gy) != CellUse::Skip)
                                            continue;
                                        const MasterLand::Cell* m =
                                            land.cell(originX + gx, originY + gy);
                                        // The square is the vertex's offset within that cell
                                        // divided by 4. For example, SX = 64 in cell 0 gives 16,
                                        // which is clamped to 15.
                                        if (m)
                                            carried = squareTexture(*m, (SX - gx * kNodes) / 4,
                                                                    (SY - gy * kNodes) / 4);
                                    }
                            }
                        }
                        squares[size_t(ty) * 16 + size_t(tx)] = carried;
                        any |= carried != nullptr;
                    }
                // A cell with no carried square stores nothing, so the lookups return null for it.
                if (any)
                    mCarried.emplace(cy * cellsX + cx, std::move(squares));
            }
    } catch (const std::bad_alloc&) {
        *this = MasterSeam();
        // An allocation failure leaves an empty seam rather than a half-built one.
        return false;
    }
    return true;
}

// Null when the cell stored no squares or when square (tx, ty) carries none. tx and ty run from 0
// to 15.
const MasterLand::Texture* MasterSeam::carriedTexture(int cx, int cy, int tx, int ty) const {
    const auto found = mCarried.find(cy * mCellsX + cx);
    if (found == mCarried.end())
        return nullptr;
    return found->second[size_t(ty) * 16 + size_t(tx)];
}

// Null when no held vertex of the cell got a master's normal.
const std::vector<MasterSeam::HeldNormal>* MasterSeam::heldNormals(int cx, int cy) const {
    const auto found = mHeldNormals.find(cy * mCellsX + cx);
    return found == mHeldNormals.end() ? nullptr : &found->second;
}

// Returns each distinct texture once, compared by address, in the order the stored cells are
// walked. The shared default texture appears at most once.
std::vector<const MasterLand::Texture*> MasterSeam::carriedTextures() const {
    std::vector<const MasterLand::Texture*> all;
    std::set<const MasterLand::Texture*> seen;
    for (const auto& [cell, squares] : mCarried)
        for (const MasterLand::Texture* t : squares)
            if (t && seen.insert(t).second)
                all.push_back(t);
    return all;
}
