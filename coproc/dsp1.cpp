// The DSP-1 maths coprocessor: its command protocol and every command.
#include "coproc/dsp1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "core/globals.h"

SDSP1 DSP1;

// The table angle i is i * 2 * 3.1418 / 256 radians, the value truncated
// toward zero: the chip's tables drift from the exact sine by up to 28.
// clang-format off
const int32_t SinTable2[256] = {
    /* 0x */ 0, 1608, 3215, 4821, 6424, 8022, 9616, 11204, 12786, 14359, 15924, 17480, 19025, 20558, 22079, 23587,
    /* 1x */ 25081, 26559, 28021, 29467, 30895, 32304, 33694, 35063, 36411, 37738, 39041, 40322, 41577, 42808, 44013, 45192,
    /* 2x */ 46343, 47466, 48561, 49626, 50662, 51667, 52641, 53583, 54493, 55370, 56214, 57024, 57799, 58540, 59245, 59915,
    /* 3x */ 60549, 61146, 61706, 62229, 62715, 63163, 63573, 63944, 64277, 64572, 64827, 65043, 65221, 65358, 65457, 65516,
    /* 4x */ 65535, 65516, 65456, 65357, 65219, 65042, 64825, 64569, 64275, 63941, 63570, 63159, 62711, 62225, 61702, 61141,
    /* 5x */ 60544, 59910, 59240, 58534, 57793, 57017, 56207, 55363, 54486, 53575, 52633, 51659, 50653, 49617, 48552, 47457,
    /* 6x */ 46333, 45182, 44003, 42798, 41567, 40311, 39031, 37727, 36400, 35052, 33682, 32292, 30883, 29455, 28009, 26547,
    /* 7x */ 25068, 23574, 22067, 20545, 19012, 17467, 15911, 14346, 12772, 11191, 9603, 8009, 6410, 4807, 3202, 1594,
    /* 8x */ -13, -1622, -3229, -4834, -6437, -8036, -9630, -11218, -12799, -14373, -15938, -17493, -19038, -20571, -22092, -23600,
    /* 9x */ -25093, -26571, -28034, -29479, -30907, -32316, -33705, -35075, -36423, -37749, -39052, -40332, -41588, -42818, -44023, -45201,
    /* Ax */ -46352, -47476, -48570, -49635, -50671, -51675, -52649, -53591, -54501, -55377, -56221, -57030, -57806, -58546, -59251, -59921,
    /* Bx */ -60554, -61151, -61711, -62234, -62719, -63167, -63576, -63947, -64280, -64574, -64829, -65045, -65222, -65359, -65458, -65516,
    /* Cx */ -65535, -65515, -65456, -65356, -65218, -65040, -64823, -64567, -64272, -63938, -63566, -63156, -62707, -62221, -61697, -61136,
    /* Dx */ -60538, -59904, -59234, -58528, -57786, -57010, -56200, -55356, -54478, -53567, -52625, -51650, -50645, -49609, -48543, -47447,
    /* Ex */ -46324, -45172, -43993, -42788, -41556, -40300, -39020, -37716, -36389, -35040, -33670, -32280, -30871, -29443, -27997, -26534,
    /* Fx */ -25056, -23562, -22054, -20532, -18999, -17454, -15898, -14333, -12759, -11178, -9589, -7995, -6397, -4794, -3188, -1581,
};
// clang-format on
// clang-format off
const int32_t CosTable2[256] = {
    /* 0x */ 65536, 65516, 65457, 65358, 65220, 65043, 64826, 64571, 64276, 63943, 63571, 63161, 62713, 62227, 61704, 61144,
    /* 1x */ 60546, 59912, 59243, 58537, 57796, 57020, 56210, 55367, 54489, 53579, 52637, 51663, 50658, 49622, 48556, 47461,
    /* 2x */ 46338, 45187, 44008, 42803, 41572, 40316, 39036, 37732, 36406, 35057, 33688, 32298, 30889, 29461, 28015, 26553,
    /* 3x */ 25074, 23581, 22073, 20552, 19018, 17473, 15918, 14353, 12779, 11198, 9610, 8016, 6417, 4814, 3209, 1601,
    /* 4x */ -6, -1615, -3222, -4828, -6430, -8029, -9623, -11211, -12792, -14366, -15931, -17486, -19031, -20565, -22086, -23593,
    /* 5x */ -25087, -26565, -28028, -29473, -30901, -32310, -33700, -35069, -36417, -37743, -39047, -40327, -41583, -42813, -44018, -45197,
    /* 6x */ -46348, -47471, -48565, -49631, -50666, -51671, -52645, -53587, -54497, -55374, -56217, -57027, -57802, -58543, -59248, -59918,
    /* 7x */ -60551, -61148, -61709, -62232, -62717, -63165, -63575, -63946, -64279, -64573, -64828, -65044, -65221, -65359, -65457, -65516,
    /* 8x */ -65535, -65515, -65456, -65357, -65219, -65041, -64824, -64568, -64273, -63940, -63568, -63158, -62709, -62223, -61699, -61139,
    /* 9x */ -60541, -59907, -59237, -58531, -57790, -57014, -56203, -55359, -54482, -53571, -52629, -51654, -50649, -49613, -48547, -47452,
    /* Ax */ -46328, -45177, -43998, -42793, -41562, -40306, -39025, -37721, -36395, -35046, -33676, -32286, -30877, -29449, -28003, -26540,
    /* Bx */ -25062, -23568, -22060, -20539, -19005, -17460, -15905, -14340, -12766, -11184, -9596, -8002, -6403, -4801, -3195, -1588,
    /* Cx */ 20, 1628, 3236, 4841, 6444, 8043, 9636, 11224, 12806, 14379, 15944, 17500, 19044, 20578, 22099, 23606,
    /* Dx */ 25099, 26578, 28040, 29485, 30913, 32322, 33711, 35080, 36428, 37754, 39058, 40338, 41593, 42824, 44028, 45206,
    /* Ex */ 46357, 47480, 48575, 49640, 50675, 51680, 52653, 53595, 54504, 55381, 56224, 57034, 57809, 58549, 59254, 59923,
    /* Fx */ 60557, 61153, 61713, 62236, 62721, 63168, 63578, 63949, 64281, 64575, 64830, 65046, 65223, 65360, 65458, 65516,
};
// clang-format on

int16_t Op02FX, Op02FY, Op02FZ, Op02LFE, Op02LES, Op02AAS, Op02AZS;
int16_t Op02CX, Op02CY, Op02CXF, Op02CYF, Op02VOF, Op02VVA;
int16_t Op0AVS, Op0AA, Op0AB, Op0AC, Op0AD;
int16_t Op1CX1, Op1CY1, Op1CZ1, Op1CX2, Op1CY2, Op1CZ2, Op1CX3, Op1CY3, Op1CZ3;
double ViewerX1, ViewerY1, ViewerZ1, ViewerX, ViewerY, ViewerZ;
double ScreenX, ScreenY, ScreenZ, ScreenLX1, ScreenLY1, ScreenLZ1;
double RasterLX, RasterLY, RasterLZ, RasterRX, RasterRY, RasterRZ;
double RasterLSlopeX, RasterLSlopeY, RasterLSlopeZ, RasterRSlopeX, RasterRSlopeY, RasterRSlopeZ;
double GroundLX, GroundLY, GroundRX, GroundRY, Distance, NumberOfSlope;
double matrix[4][4], xmat[4][4], ymat[4][4], zmat[4][4];
double matrix0[4][4], matrix1[4][4], matrix2[4][4];
double matrixI0[4][4], matrixI1[4][4], matrixI2[4][4];

int16_t TruncateToWord(double v)
{
    if (!std::isfinite(v))
        return 0;
    // fmod is exact, so this keeps the low 16 bits of any integer part
    // without an out-of-range conversion.
    const double low = std::fmod(std::trunc(v), 65536.0);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(low)));
}

namespace {

// Radians per angle unit of the projection and attitude commands.
constexpr double K = 3.1416 / 32768;
constexpr double kPi = 3.14159265358979323846;

// Integer results are worked out in 64 bits and wrap only where stored.
int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

int64_t Square(int16_t v) { return int64_t{v} * v; }

// Index of commands 0x04 and 0x0C: the quotient toward zero, low byte.
uint8_t RoundedIndex(int16_t angle) { return static_cast<uint8_t>(angle / 256); }
// Index of command 0x1C: the angle's high byte.
uint8_t HighIndex(int16_t angle) { return static_cast<uint8_t>(static_cast<uint16_t>(angle) >> 8); }

int16_t P(int i) { return DSP1.parameters[i]; }

// Stores a command's result words and makes them readable.
void Results(std::initializer_list<int16_t> words)
{
    std::copy(words.begin(), words.end(), DSP1.results);
    DSP1.results_left = static_cast<int32_t>(words.size());
}

// 0x00: multiply.
void Multiply() { Results({Wrap16(int64_t{P(0)} * P(1) / 32768)}); }

// 0x04: triangle.
void Triangle()
{
    const uint8_t i = RoundedIndex(P(0));
    Results({Wrap16(int64_t{P(1)} * SinTable2[i] / 65536), Wrap16(int64_t{P(1)} * CosTable2[i] / 65536)});
}

// 0x08: radius, the doubled square length as a 32-bit word pair.
void Radius()
{
    const int64_t s = (Square(P(0)) + Square(P(1)) + Square(P(2))) * 2;
    Results({Wrap16(s), Wrap16(s >> 16)});
}

// 0x0C: rotate a 2D point.
void Rotate()
{
    const uint8_t i = RoundedIndex(P(0));
    const int64_t x = P(1), y = P(2);
    Results({Wrap16((x * CosTable2[i] + y * SinTable2[i]) / 65536),
             Wrap16((-x * SinTable2[i] + y * CosTable2[i]) / 65536)});
}

// 0x0E: no computation, two zero words.
void Zeros() { Results({0, 0}); }

// 0x0B, 0x1B, 0x2B: the old first result stays.
void Scalar() { DSP1.results_left = 1; }

// 0x10: inverse as mantissa and exponent. 1 / (p0 / 32768 * 2^p1) is worked
// out as (32768 / p0) * 2^-p1 so that no exponent leaves the double's range.
void Inverse()
{
    if (P(0) == 0) {
        // No reciprocal: both words 0, as for any value that is not finite.
        Results({0, 0});
        return;
    }
    int e = 0;
    const double f = std::frexp(32768.0 / P(0), &e);
    Results({TruncateToWord(f * 32768), Wrap16(int64_t{e} - P(1))});
}

// 0x18: range. The sum wraps at 32 bits as the coprocessor's accumulator
// does; unsigned arithmetic keeps the wrap defined.
void Range()
{
    const auto sq = [](int16_t v) { return static_cast<uint32_t>(Square(v)); };
    const auto s = static_cast<int32_t>(sq(P(0)) + sq(P(1)) + sq(P(2)) - sq(P(3)));
    Results({Wrap16(s / 32768)});
}

// 0x28: distance.
void Length()
{
    const int64_t s = Square(P(0)) + Square(P(1)) + Square(P(2));
    Results({TruncateToWord(std::sqrt(static_cast<double>(s)))});
}

// 0x1C: rotate a vector about y, then x, then z, each step in 16 bits.
void Polar()
{
    const uint8_t iz = HighIndex(P(0)), iy = HighIndex(P(1)), ix = HighIndex(P(2));
    const int64_t x = P(3), y = P(4), z = P(5);
    int64_t c = CosTable2[iy], s = SinTable2[iy];
    Op1CX1 = Wrap16((x * c + z * s) / 65536);
    Op1CY1 = Wrap16(y);
    Op1CZ1 = Wrap16((-x * s + z * c) / 65536);
    c = CosTable2[ix];
    s = SinTable2[ix];
    Op1CX2 = Op1CX1;
    Op1CY2 = Wrap16((Op1CY1 * c - Op1CZ1 * s) / 65536);
    Op1CZ2 = Wrap16((Op1CY1 * s + Op1CZ1 * c) / 65536);
    c = CosTable2[iz];
    s = SinTable2[iz];
    Op1CX3 = Wrap16((Op1CX2 * c - Op1CY2 * s) / 65536);
    Op1CY3 = Wrap16((Op1CX2 * s + Op1CY2 * c) / 65536);
    Op1CZ3 = Op1CZ2;
    Results({Op1CX3, Op1CY3, Op1CZ3});
}

// 0x02: projection parameters.
void Parameter()
{
    Op02FX = P(0);
    Op02FY = P(1);
    Op02FZ = P(2);
    Op02LFE = P(3);
    Op02LES = P(4);
    Op02AAS = P(5);
    Op02AZS = P(6);
    const double z = Op02AZS * K, a = Op02AAS * K;
    ViewerZ1 = -std::cos(z);
    ViewerX1 = std::sin(z) * std::sin(a);
    ViewerY1 = std::sin(z) * std::cos(a);
    ViewerX = Op02FX - Op02LFE * ViewerX1;
    ViewerY = Op02FY - Op02LFE * ViewerY1;
    ViewerZ = Op02FZ - Op02LFE * ViewerZ1;
    ScreenX = (Op02LES - Op02LFE) * ViewerX1 + Op02FX;
    ScreenY = (Op02LES - Op02LFE) * ViewerY1 + Op02FY;
    ScreenZ = (Op02LES - Op02LFE) * ViewerZ1 + Op02FZ;
    if (ViewerZ1 == 0)
        ViewerZ1 = 1;
    NumberOfSlope = -ViewerZ / ViewerZ1;
    Op02CX = Op02CXF = TruncateToWord(ViewerX1 * NumberOfSlope + ViewerX);
    Op02CY = Op02CYF = TruncateToWord(ViewerY1 * NumberOfSlope + ViewerY);
    Op02VOF = 0;
    Op02VVA = Op02LFE == 0x2200 ? -307 : -78;
    Results({Op02VOF, Op02VVA, Op02CX, Op02CY});
}

// 0x0A, 0x1A: one raster line, the ground under screen line Op0AVS.
void RasterLine()
{
    if (Op0AVS == 0)
        Op0AVS = 1;
    const double zs = (Op02AZS - 16384) * K, a = Op02AAS * K;
    ScreenLZ1 = -std::cos(zs);
    ScreenLX1 = -std::sin(zs) * std::sin(a);
    ScreenLY1 = std::sin(zs) * std::cos(a);
    RasterLX = RasterRX = Op0AVS * ScreenLX1 + ScreenX;
    RasterLY = RasterRY = Op0AVS * ScreenLY1 + ScreenY;
    RasterLZ = RasterRZ = Op0AVS * ScreenLZ1 + ScreenZ;
    const double b = (Op02AAS + 16384) * K;
    ScreenLX1 = std::sin(b);
    ScreenLY1 = std::cos(b);
    RasterLX -= 128 * ScreenLX1;
    RasterLY -= 128 * ScreenLY1;
    RasterRX += 128 * ScreenLX1;
    RasterRY += 128 * ScreenLY1;
    Distance = Op02LFE == 0 ? 1 : Op02LFE;
    RasterLSlopeX = (RasterLX - ViewerX) / Distance;
    RasterLSlopeY = (RasterLY - ViewerY) / Distance;
    RasterLSlopeZ = (RasterLZ - ViewerZ) / Distance;
    RasterRSlopeX = (RasterRX - ViewerX) / Distance;
    RasterRSlopeY = (RasterRY - ViewerY) / Distance;
    RasterRSlopeZ = (RasterRZ - ViewerZ) / Distance;
    if (RasterLSlopeZ == 0)
        RasterLSlopeZ = 1;
    NumberOfSlope = -ViewerZ / RasterLSlopeZ;
    GroundLX = RasterLSlopeX * NumberOfSlope + ViewerX;
    GroundLY = RasterLSlopeY * NumberOfSlope + ViewerY;
    if (RasterRSlopeZ == 0)
        RasterRSlopeZ = 1;
    NumberOfSlope = -ViewerZ / RasterRSlopeZ;
    GroundRX = RasterRSlopeX * NumberOfSlope + ViewerX;
    GroundRY = RasterRSlopeY * NumberOfSlope + ViewerY;
    if (Op02LES == 0)
        Op02LES = 1;
    Op0AA = TruncateToWord(GroundRX - GroundLX);
    Op0AB = TruncateToWord(GroundRY - GroundLY);
    Op0AC = TruncateToWord((Op02CXF - (GroundRX + GroundLX) * 0.5) / Op0AVS * 256);
    Op0AD = TruncateToWord((Op02CYF - (GroundRY + GroundLY) * 0.5) / Op0AVS * 256);
    Op0AVS = Wrap16(int64_t{Op0AVS} + 1);
    Results({Op0AA, Op0AB, Op0AC, Op0AD});
}

void Raster()
{
    Op0AVS = P(0);
    RasterLine();
}

// 0x06: project a point onto the screen.
void Project()
{
    const double u = P(0) - Op02CXF, v = P(1) - Op02CYF, z = P(2);
    const double a = (32768 - Op02AAS) * K, b = -Op02AZS * K;
    const double h = u * std::sin(a) + v * std::cos(a);
    const double d = h * std::sin(b) + z * std::cos(b) - Op02LFE;
    if (d < 0)
        Results({TruncateToWord(-(u * std::cos(a) - v * std::sin(a)) * Op02LES / -d),
                 TruncateToWord(-(h * std::cos(b) - z * std::sin(b)) * Op02LES / -d),
                 TruncateToWord(Op02LES * 256 / -d)});
    else
        Results({0, 224, 0});  // not in front of the viewer: off screen, no scale
}

using Matrix = double[4][4];

void Identity(Matrix& m)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m[r][c] = r == c;
}

// matrix := t * matrix
void LeftMultiply(const Matrix& t)
{
    Matrix out;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out[r][c] =
                t[r][0] * matrix[0][c] + t[r][1] * matrix[1][c] + t[r][2] * matrix[2][c] + t[r][3] * matrix[3][c];
    std::memcpy(matrix, out, sizeof matrix);
}

// matrix := Rz(az) * Ry(ay) * Rx(ax) * matrix
void Rot(double ax, double ay, double az)
{
    Identity(xmat);
    xmat[1][1] = std::cos(ax);
    xmat[1][2] = std::sin(ax);
    xmat[2][1] = -std::sin(ax);
    xmat[2][2] = std::cos(ax);
    Identity(ymat);
    ymat[0][0] = std::cos(ay);
    ymat[0][2] = -std::sin(ay);
    ymat[2][0] = std::sin(ay);
    ymat[2][2] = std::cos(ay);
    Identity(zmat);
    zmat[0][0] = std::cos(az);
    zmat[0][1] = std::sin(az);
    zmat[1][0] = -std::sin(az);
    zmat[1][1] = std::cos(az);
    LeftMultiply(xmat);
    LeftMultiply(ymat);
    LeftMultiply(zmat);
}

// 0x01, 0x11, 0x21: attitude; p0, the scale, plays no part.
template <int N> void Attitude()
{
    static Matrix* const forward[3] = {&matrix0, &matrix1, &matrix2};
    static Matrix* const inverse[3] = {&matrixI0, &matrixI1, &matrixI2};
    const double z = P(1) * K, x = P(2) * K, y = P(3) * K;
    Identity(matrix);
    Rot(x, y, z);
    std::memcpy(*forward[N], matrix, sizeof matrix);
    Identity(matrix);
    Rot(0, 0, z);
    Rot(x, 0, 0);
    Rot(0, y, 0);
    std::memcpy(*inverse[N], matrix, sizeof matrix);
    // No results: whatever was left of the last command stays readable.
}

// 0x0D, 0x1D, 0x2D: objective to subjective.
template <int N> void Subjective()
{
    static const Matrix* const inverse[3] = {&matrixI0, &matrixI1, &matrixI2};
    const Matrix& m = *inverse[N];
    const double x = P(0), y = P(1), z = P(2);
    auto column = [&](int c) { return TruncateToWord((x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c]) * 0.5); };
    Results({column(0), column(1), column(2)});
}

// 0x03, 0x13, 0x23: subjective to objective.
template <int N> void Objective()
{
    static const Matrix* const forward[3] = {&matrix0, &matrix1, &matrix2};
    const Matrix& m = *forward[N];
    const double f = 2 * P(0), l = 2 * P(1), u = 2 * P(2);
    auto column = [&](int c) { return TruncateToWord(f * m[0][c] + l * m[1][c] + u * m[2][c] + m[3][c]); };
    Results({column(0), column(1), column(2)});
}

// 0x14: gyrate, in units of pi / 32768.
void Gyrate()
{
    constexpr double unit = kPi / 32768;
    const double z = P(0) * unit, x = P(1) * unit, y = P(2) * unit;
    const double u = P(3) * unit, f = P(4) * unit, l = P(5) * unit;
    Results({TruncateToWord((z + (std::cos(y) * u - std::sin(y) * f) / std::cos(x)) * 32768 / kPi),
             TruncateToWord((x + std::sin(y) * u + std::cos(y) * f) * 32768 / kPi),
             TruncateToWord((y - std::tan(x) * (std::cos(y) * u + std::sin(y) * f) + l) * 32768 / kPi)});
}

void Refused() {}

// Parameter count and computation of each command byte; a count of 0
// refuses the byte.
struct Command {
    uint8_t params;
    void (*run)();
};

constexpr Command None{0, Refused};

// clang-format off
constexpr Command Commands[0x30] = {
    /* 0x */ {2, Multiply}, {4, Attitude<0>}, {7, Parameter}, {3, Objective<0>},
             {2, Triangle}, None, {3, Project}, None,
             {3, Radius}, None, {1, Raster}, {3, Scalar},
             {3, Rotate}, {3, Subjective<0>}, {2, Zeros}, None,
    /* 1x */ {2, Inverse}, {4, Attitude<1>}, None, {3, Objective<1>},
             {6, Gyrate}, None, None, None,
             {4, Range}, None, {1, Raster}, {3, Scalar},
             {6, Polar}, {3, Subjective<1>}, None, None,
    /* 2x */ None, {4, Attitude<2>}, None, {3, Objective<2>},
             None, None, None, None,
             {3, Length}, None, None, {3, Scalar},
             None, {3, Subjective<2>}, None, None,
};
// clang-format on

const Command& CommandOf(uint8_t byte) { return byte < std::size(Commands) ? Commands[byte] : None; }

// The data registers: $x6000-$x6FFF and $x8000-$xBFFF; the rest is status.
bool IsDataRegister(uint16_t address)
{
    return (address & 0xF000) == 0x6000 || (address >= 0x8000 && address <= 0xBFFF);
}

bool IsRaster(uint8_t command) { return command == 0x0A || command == 0x1A; }

}  // namespace

void TavResetDSP1()
{
    DSP1.waiting = 1;
    DSP1.first_parameter = 1;
    DSP1.params_left = 0;
    DSP1.param_index = 0;
    DSP1.results_left = 0;
    DSP1.result_index = 0;
}

void TavClearDSP1Commands()
{
    int16_t* words[] = {&Op02FX,  &Op02FY,  &Op02FZ,  &Op02LFE, &Op02LES, &Op02AAS, &Op02AZS, &Op02CX, &Op02CY,
                        &Op02CXF, &Op02CYF, &Op02VOF, &Op02VVA, &Op0AVS,  &Op0AA,   &Op0AB,   &Op0AC,  &Op0AD,
                        &Op1CX1,  &Op1CY1,  &Op1CZ1,  &Op1CX2,  &Op1CY2,  &Op1CZ2,  &Op1CX3,  &Op1CY3, &Op1CZ3};
    for (int16_t* w : words)
        *w = 0;
    double* doubles[] = {&ViewerX1,      &ViewerY1,      &ViewerZ1,      &ViewerX,       &ViewerY,
                         &ViewerZ,       &ScreenX,       &ScreenY,       &ScreenZ,       &ScreenLX1,
                         &ScreenLY1,     &ScreenLZ1,     &RasterLX,      &RasterLY,      &RasterLZ,
                         &RasterRX,      &RasterRY,      &RasterRZ,      &RasterLSlopeX, &RasterLSlopeY,
                         &RasterLSlopeZ, &RasterRSlopeX, &RasterRSlopeY, &RasterRSlopeZ, &GroundLX,
                         &GroundLY,      &GroundRX,      &GroundRY,      &Distance,      &NumberOfSlope};
    for (double* d : doubles)
        *d = 0;
    for (Matrix* m : {&matrix, &xmat, &ymat, &zmat, &matrix0, &matrix1, &matrix2, &matrixI0, &matrixI1, &matrixI2})
        std::memset(*m, 0, sizeof *m);
}

void TavSetDSP(uint8_t byte, uint16_t address)
{
    missing.UnknownDspWrite = address;
    if (Settings.TraceDsp) {
        char text[40];
        std::snprintf(text, sizeof text, "DSP write: 0x%04X=0x%02X", address, byte);
        TavMessage(0, 18, text);
    }
    if (!IsDataRegister(address))
        return;

    if (!(address & 1)) {
        if (DSP1.waiting) {
            const Command& c = CommandOf(byte);
            DSP1.first_parameter = 1;
            if (c.params) {
                DSP1.command = byte;
                DSP1.param_index = 0;
                DSP1.waiting = 0;
                DSP1.params_left = c.params;
            } else {
                DSP1.params_left = 0;
                DSP1.waiting = 1;
            }
        } else {
            DSP1.parameters[DSP1.param_index] = byte;
            DSP1.first_parameter = 0;
        }
        return;
    }

    if (DSP1.waiting) {
        DSP1.first_parameter = 0;
    } else if (DSP1.first_parameter) {
        // 0x80 in place of the first high byte aborts the command.
        if (byte == 0x80) {
            DSP1.waiting = 1;
            DSP1.first_parameter = 0;
        }
    } else if (DSP1.params_left) {
        int16_t& p = DSP1.parameters[DSP1.param_index];
        p = static_cast<int16_t>(static_cast<uint16_t>(p) | byte << 8);
        if (--DSP1.params_left) {
            DSP1.param_index++;
        } else {
            DSP1.waiting = 1;
            DSP1.result_index = 0;
            CommandOf(DSP1.command).run();
        }
    }
}

uint8_t TavGetDSP(uint16_t address)
{
    if (Settings.TraceDsp) {
        char text[32];
        std::snprintf(text, sizeof text, "DSP read: 0x%04X", address);
        TavMessage(0, 18, text);
    }
    if (!IsDataRegister(address))
        return 0x80;
    if (DSP1.results_left <= 0)
        return 0xFF;
    const uint16_t word = static_cast<uint16_t>(DSP1.results[DSP1.result_index]);
    if (!(address & 1))
        return static_cast<uint8_t>(word);
    DSP1.result_index++;
    if (--DSP1.results_left == 0 && IsRaster(DSP1.command)) {
        // The raster keeps going: the next line is ready as soon as the
        // last word of this one is read.
        DSP1.result_index = 0;
        RasterLine();
    }
    // Any write now starts a new command; the results left stay readable.
    DSP1.waiting = 1;
    return static_cast<uint8_t>(word >> 8);
}
