// Clip windows: the window registers into per-layer column ranges of the main and sub screens.
#include "gfx/clip.h"

#include <cstdlib>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"

namespace {

constexpr int kMaxRanges = 6;
constexpr int kColourWindow = 5;

enum : uint8_t { kLogicOr = 0, kLogicAnd = 1, kLogicXor = 2, kLogicXnor = 3 };

// One column range, left inclusive, right exclusive.
struct Band {
    uint32_t Left;
    uint32_t Right;
};

struct RangeList {
    uint32_t Count = 0;
    Band R[kMaxRanges + 4];

    void Add(uint32_t l, uint32_t r)
    {
        if (Count < kMaxRanges + 4)
            R[Count++] = Band{l, r};
    }
    void AddEmpty() { Add(1, 0); }
};

bool IsEmpty(const Band &b) { return b.Left >= b.Right; }

// x meets y when one of x's edges lies within y.
bool Meets(const Band &x, const Band &y)
{
    return (x.Left >= y.Left && x.Left < y.Right) || (x.Right > y.Left && x.Right <= y.Right);
}

Band Span(const Band &x, const Band &y)
{
    return Band{x.Left < y.Left ? x.Left : y.Left, x.Right > y.Right ? x.Right : y.Right};
}

Band Cut(const Band &x, const Band &y)
{
    return Band{x.Left > y.Left ? x.Left : y.Left, x.Right < y.Right ? x.Right : y.Right};
}

// Visible ranges of a layer under one enabled window.
RangeList WindowRanges(uint32_t l, uint32_t r, bool hidesInside)
{
    RangeList out;
    if (hidesInside) {
        if (l > r) {
            out.Add(0, 256);
        } else {
            if (l > 0)
                out.Add(0, l);
            if (r < 255)
                out.Add(r + 1, 256);
            if (out.Count == 0)
                out.AddEmpty();
        }
    } else {
        out.Add(l, r + 1);
    }
    return out;
}

// Exact inversion of the ranges of a single window.
RangeList InvertSingle(const RangeList &in)
{
    RangeList out;
    if (in.Count == 1) {
        const Band &b = in.R[0];
        if (b.Left > b.Right) {
            out.Add(0, 256);
        } else {
            if (b.Left > 0)
                out.Add(0, b.Left);
            if (b.Right < 256)
                out.Add(b.Right, 256);
            if (out.Count == 0)
                out.AddEmpty();
        }
    } else if (in.Count == 2) {
        out.Add(in.R[0].Right, in.R[1].Left);
    }
    return out;
}

// The non-empty ranges sorted by left edge, overlapping or touching ones
// merged. A union can hold one range inside another, which would otherwise
// leave bogus gaps in an inversion or an intersection.
RangeList Normalise(const RangeList &in, uint32_t &dropped)
{
    RangeList kept;
    dropped = 0;
    for (uint32_t i = 0; i < in.Count; i++) {
        if (IsEmpty(in.R[i]))
            dropped++;
        else
            kept.Add(in.R[i].Left, in.R[i].Right);
    }
    if (kept.Count < 2)
        return kept;
    qsort(kept.R, kept.Count, sizeof(Band), BandCompare);
    RangeList out;
    out.Add(kept.R[0].Left, kept.R[0].Right);
    for (uint32_t i = 1; i < kept.Count; i++) {
        Band &last = out.R[out.Count - 1];
        if (kept.R[i].Left <= last.Right) {
            if (kept.R[i].Right > last.Right)
                last.Right = kept.R[i].Right;
        } else {
            out.Add(kept.R[i].Left, kept.R[i].Right);
        }
    }
    return out;
}

// Inversion of a combined result: the gaps between its non-empty ranges.
RangeList InvertCombined(const RangeList &in)
{
    uint32_t dropped;
    RangeList kept = Normalise(in, dropped);
    RangeList out;
    if (kept.Count == 0) {
        if (dropped)
            out.Add(0, 256);
        return out;
    }
    if (kept.Count == 1)
        return InvertSingle(kept);
    if (kept.R[0].Left != 0)
        out.Add(0, kept.R[0].Left);
    for (uint32_t i = 0; i + 1 < kept.Count; i++)
        out.Add(kept.R[i].Right, kept.R[i + 1].Left);
    if (kept.R[kept.Count - 1].Right < 256)
        out.Add(kept.R[kept.Count - 1].Right, 256);
    return out;
}

// The columns both lists cover. Pairing ranges by index would drop or hide
// columns whenever the two lists differ in shape.
RangeList Restrict(const RangeList &own, const RangeList &window)
{
    uint32_t d1, d2;
    const RangeList a = Normalise(own, d1), b = Normalise(window, d2);
    RangeList out;
    for (uint32_t i = 0, j = 0; i < a.Count && j < b.Count;) {
        const Band c = Cut(a.R[i], b.R[j]);
        if (!IsEmpty(c))
            out.Add(c.Left, c.Right);
        if (a.R[i].Right < b.R[j].Right)
            i++;
        else
            j++;
    }
    if (out.Count == 0)
        out.AddEmpty();
    return out;
}

bool OnlyEmpty(const RangeList &w) { return w.Count == 1 && IsEmpty(w.R[0]); }

// Union of the visible sets (the windows' hidden sets ANDed).
RangeList Union(const RangeList &a, const RangeList &b)
{
    RangeList out;
    if (a.Count == 1 && b.Count == 1) {
        if (Meets(a.R[0], b.R[0])) {
            out.Add(Span(a.R[0], b.R[0]).Left, Span(a.R[0], b.R[0]).Right);
        } else {
            out.Add(a.R[0].Left, a.R[0].Right);
            out.Add(b.R[0].Left, b.R[0].Right);
        }
    } else if (a.Count == 1 || b.Count == 1) {
        const Band &s = a.Count == 1 ? a.R[0] : b.R[0];
        const RangeList &pq = a.Count == 1 ? b : a;
        const Band &p = pq.R[0], &q = pq.R[1];
        if (Meets(s, p)) {
            Band first = Span(s, p);
            Band second = Meets(s, q) ? Span(s, q) : q;
            if (Meets(first, second)) {
                Band one = Span(first, second);
                out.Add(one.Left, one.Right);
            } else {
                out.Add(first.Left, first.Right);
                out.Add(second.Left, second.Right);
            }
        } else if (Meets(s, q)) {
            Band second = Span(s, q);
            out.Add(p.Left, p.Right);
            out.Add(second.Left, second.Right);
        } else {
            out.Add(p.Left, p.Right);
            out.Add(s.Left, s.Right);
            out.Add(q.Left, q.Right);
        }
    } else {
        Band first = Span(a.R[0], b.R[0]);
        Band second = Span(a.R[1], b.R[1]);
        if (Meets(first, second)) {
            Band one = Span(first, second);
            out.Add(one.Left, one.Right);
        } else {
            out.Add(first.Left, first.Right);
            out.Add(second.Left, second.Right);
        }
    }
    return out;
}

// Intersection of the visible sets (the windows' hidden sets ORed).
RangeList Intersection(const RangeList &a, const RangeList &b)
{
    RangeList out;
    auto add = [&out](const Band &x) { out.Add(x.Left, x.Right); };
    if (a.Count == 1 && b.Count == 1) {
        add(Cut(a.R[0], b.R[0]));
    } else if (a.Count == 1 || b.Count == 1) {
        const Band &s = a.Count == 1 ? a.R[0] : b.R[0];
        const RangeList &pq = a.Count == 1 ? b : a;
        add(Cut(s, pq.R[0]));
        add(Cut(s, pq.R[1]));
    } else {
        add(Cut(a.R[0], b.R[0]));
        add(Cut(a.R[1], b.R[1]));
        if (Meets(a.R[0], b.R[1]))
            add(Cut(a.R[0], b.R[1]));
        else if (Meets(a.R[1], b.R[0]))
            add(Cut(a.R[1], b.R[0]));
    }
    return out;
}

// Columns covered by both windows or by neither, from the sorted edge list.
RangeList Agreement(const RangeList &a, const RangeList &b)
{
    uint32_t edges[2 + 4 * 2];
    uint32_t n = 0;
    edges[n++] = 0;
    for (uint32_t i = 0; i < a.Count; i++) {
        edges[n++] = a.R[i].Left;
        edges[n++] = a.R[i].Right;
    }
    for (uint32_t i = 0; i < b.Count; i++) {
        edges[n++] = b.R[i].Left;
        edges[n++] = b.R[i].Right;
    }
    edges[n++] = 256;
    qsort(edges, n, sizeof(uint32_t), IntCompare);

    RangeList out;
    for (uint32_t i = 0; i + 1 < n;) {
        if (edges[i] == edges[i + 1]) {
            i += 2;
            continue;
        }
        uint32_t left = edges[i];
        uint32_t right = edges[i + 1];
        i += 2;
        while (i + 1 < n && edges[i] == right) {
            right = edges[i + 1];
            i += 2;
        }
        out.Add(left, right);
    }
    return out;
}

// Visible ranges of layer n from its window bits; invert asks for the
// complement (the colour window in its "outside" mode). No window applying
// leaves the layer at count 0, the whole line.
RangeList LayerRanges(int n, bool invert)
{
    const bool e1 = PPU.W1Enable[n] != 0, e2 = PPU.W2Enable[n] != 0;
    if (!e1 && !e2)
        return RangeList{};

    RangeList w1, w2;
    if (e1)
        w1 = WindowRanges(PPU.W1Left, PPU.W1Right, PPU.W1Inside[n] != 0);
    if (e2)
        w2 = WindowRanges(PPU.W2Left, PPU.W2Right, PPU.W2Inside[n] != 0);
    if (!(e1 && e2)) {
        const RangeList &w = e1 ? w1 : w2;
        return invert ? InvertSingle(w) : w;
    }

    const uint8_t logic = PPU.WindowLogic[n] & 3;
    if (OnlyEmpty(w1) || OnlyEmpty(w2)) {
        const RangeList &other = OnlyEmpty(w1) ? w2 : w1;
        const RangeList &empty = OnlyEmpty(w1) ? w1 : w2;
        if (logic == kLogicOr)
            return invert ? InvertSingle(empty) : empty;
        bool inv = invert;
        if (logic == kLogicXor)
            inv = !inv;
        return inv ? InvertSingle(other) : other;
    }

    switch (logic) {
    case kLogicAnd: {
        RangeList u = Union(w1, w2);
        return invert ? InvertCombined(u) : u;
    }
    case kLogicOr: {
        RangeList c = Intersection(w1, w2);
        return invert ? InvertCombined(c) : c;
    }
    default: {
        RangeList agree = Agreement(w1, w2);
        const bool inv = (logic == kLogicXnor) != invert;
        if (agree.Count == 0) {
            // Nothing agrees: no columns for XOR, all of them for XNOR.
            if (!inv)
                agree.AddEmpty();
            return agree;
        }
        return inv ? InvertCombined(agree) : agree;
    }
    }
}

void Store(SClipRecord &rec, int n, const RangeList &r)
{
    // Slots past the count hold empty ranges: a reader that looks past the
    // count never finds edges left from an earlier band.
    for (int i = 0; i < kMaxRanges; i++) {
        rec.Left[i][n] = 1;
        rec.Right[i][n] = 0;
    }
    uint32_t count = r.Count > kMaxRanges ? kMaxRanges : r.Count;
    rec.Count[n] = count;
    for (uint32_t i = 0; i < count; i++) {
        rec.Left[i][n] = r.R[i].Left;
        rec.Right[i][n] = r.R[i].Right;
    }
}

void SetAllEmpty(SClipRecord &rec)
{
    RangeList empty;
    empty.AddEmpty();
    for (int n = 0; n < 6; n++)
        Store(rec, n, empty);
}

void ComputeRecord(SClipRecord &rec, int screen)
{
    const uint8_t math = Memory.RegRAM[0x2130];
    const uint8_t mode = screen == 0 ? (math >> 6) & 3 : (math >> 4) & 3;
    const uint8_t layersOn =
        screen == 0 ? Memory.RegRAM[0x212C] & Memory.RegRAM[0x212E] : Memory.RegRAM[0x212D] & Memory.RegRAM[0x212F];

    // The colour window first: the other layers are restricted to it.
    if (mode == 3) {
        SetAllEmpty(rec);
    } else if (mode == 0 || Settings.NoWindows) {
        Store(rec, kColourWindow, RangeList{});
    } else {
        Store(rec, kColourWindow, LayerRanges(kColourWindow, mode == 1));
    }

    RangeList cw;
    cw.Count = rec.Count[kColourWindow];
    for (uint32_t r = 0; r < cw.Count; r++)
        cw.R[r] = Band{rec.Left[r][kColourWindow], rec.Right[r][kColourWindow]};

    for (int n = 4; n >= 0; n--) {
        RangeList own;
        if (!Settings.NoWindows && (layersOn & (1u << n)))
            own = LayerRanges(n, false);
        if (cw.Count == 0)
            Store(rec, n, own);
        else if (own.Count == 0)
            Store(rec, n, cw);
        else
            Store(rec, n, Restrict(own, cw));
    }
}

}  // namespace

int IntCompare(const void *a, const void *b)
{
    uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    return x > y ? 1 : x < y ? -1 : 0;
}

int BandCompare(const void *a, const void *b) { return IntCompare(a, b); }

void ComputeClipWindows()
{
    ComputeRecord(IPPU.MainClip, 0);
    if (((Memory.RegRAM[0x2130] >> 4) & 3) == 3) {
        SetAllEmpty(IPPU.SubClip);
        return;
    }
    ComputeRecord(IPPU.SubClip, 1);
}
