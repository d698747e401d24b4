// Tests of the numbers module: shapes, products, bound errors, rotation senses and rounding.
#include "matrix.h"

#include <gtest/gtest.h>

#include <sstream>
#include <iostream>

namespace {

// The tolerance is absolute, so it also works for the components that are expected to be 0.
constexpr double kTol = 1e-9;

void expectVec(const Matrix& m, double x, double y, double z)
{
    // ASSERT_EQ leaves only this helper on failure; the calling test carries on. It must come
    // first, because getVal(2, 0) would throw on a matrix with fewer than three rows.
    ASSERT_EQ(m.rawSize(), 3u);
    EXPECT_NEAR(m.getVal(0, 0), x, kTol);
    EXPECT_NEAR(m.getVal(1, 0), y, kTol);
    EXPECT_NEAR(m.getVal(2, 0), z, kTol);
}

// Turns a throw into a string, so one EXPECT_EQ checks both that f threw and what it said. An
// exception that is not an Error passes through to gtest.
template <class F>
std::string throwsMessage(F f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.error_message;
    }
    return "no throw";
}

TEST(Matrix, SizesDefaultWhenZero)
{
    // Each zero dimension is replaced on its own, rows by 3 and columns by 1, so {0, 4} gives 3 x
    // 4.
    struct Case { unsigned r, c, er, ec; } cases[] = {{0, 0, 3, 1}, {2, 0, 2, 1}, {0, 4, 3, 4}, {5, 6, 5, 6}};
    for (const auto& k : cases) {
        Matrix m(k.r, k.c);
        EXPECT_EQ(m.rawSize(), k.er);
        EXPECT_EQ(m.colSize(), k.ec);
        for (unsigned i = 0; i < k.er; ++i)
            for (unsigned j = 0; j < k.ec; ++j) EXPECT_EQ(m.getVal(i, j), 0.0);
    }
    EXPECT_EQ(Matrix().rawSize(), 3u);
    EXPECT_EQ(Matrix().colSize(), 1u);
}

TEST(Matrix, OutOfBoundaryOnAccessAndShapes)
{
    Vec v(1, 2, 3);
    EXPECT_EQ(v.getVal(2, 0), 3.0);
    EXPECT_EQ(throwsMessage([&] { v.getVal(3, 0); }), "Out of Boundary");
    EXPECT_EQ(throwsMessage([&] { v.getVal(0, 1); }), "Out of Boundary");
    Matrix m(2, 2);
    EXPECT_EQ(throwsMessage([&] { m.assign(2, 0, 1.0); }), "Out of Boundary");
    EXPECT_EQ(m.getVal(1, 1), 0.0);  // a failed assign leaves the matrix alone

    Matrix r(3, 3);
    // The argument needs at least as many rows as this matrix has columns; here 2 rows face 3
    // columns.
    EXPECT_EQ(throwsMessage([&] { r.multiple(Matrix(2, 1)); }), "Out of Boundary");
    EXPECT_EQ(throwsMessage([&] { r.add(Matrix(2, 3)); }), "Out of Boundary");
    EXPECT_EQ(throwsMessage([&] { vecLength(Matrix(2, 1)); }), "Out of Boundary");
    EXPECT_EQ(throwsMessage([&] { dotProduct(Matrix(2, 1), v); }), "Out of Boundary");
    Vec w;
    EXPECT_EQ(throwsMessage([&] { w.assign(Matrix(2, 1)); }), "Out of Boundary");
}

TEST(Matrix, ProductsAndSums)
{
    Matrix a(2, 3);
    double e = 1;
    for (unsigned i = 0; i < 2; ++i)
        for (unsigned j = 0; j < 3; ++j) a.assign(i, j, e++);  // [[1 2 3] [4 5 6]]
    // Row 0 gives 1*1 + 2*0 + 3*(-1) = -2 and row 1 gives 4 - 6 = -2.
    Matrix p = a.multiple(Vec(1, 0, -1));
    ASSERT_EQ(p.rawSize(), 2u);
    ASSERT_EQ(p.colSize(), 1u);
    EXPECT_EQ(p.getVal(0, 0), -2.0);
    EXPECT_EQ(p.getVal(1, 0), -2.0);
    // Exercises the pointer overload. The cast makes the temporary an lvalue whose address can be
    // taken, and it lives until the full expression ends.
    EXPECT_EQ(a.multiple(&static_cast<const Matrix&>(Vec(1, 1, 1))).getVal(1, 0), 15.0);

    // 2 x 2 times 3 x 1 uses the first two rows of the argument only.
    Matrix b(2, 2);
    b.assign(0, 0, 1); b.assign(0, 1, 2); b.assign(1, 0, 3); b.assign(1, 1, 4);
    Matrix q = b.multiple(Vec(1, 1, 100));
    EXPECT_EQ(q.getVal(0, 0), 3.0);
    EXPECT_EQ(q.getVal(1, 0), 7.0);

    // A larger addend contributes its overlap; the result keeps this matrix's shape.
    Matrix big(3, 3);
    big.assign(0, 0, 5); big.assign(2, 2, 9);
    // The qualified call selects Matrix's own add. The 9 at (2, 2) lies outside the single column,
    // so only the 5 is added: 1 + 5 = 6.
    Matrix s = Vec(1, 2, 3).Matrix::add(big);
    EXPECT_EQ(s.colSize(), 1u);
    expectVec(s, 6, 2, 3);

    expectVec(Vec(1, 2, 3).add(Vec(10, 20, 30)), 11, 22, 33);
    expectVec(Vec(1, 2, 3).multiple(Vec(10, 20, 30)), 10, 20, 30);  // only the first component takes part
    EXPECT_DOUBLE_EQ(vecLength(Vec(3, 4, 12)), 13.0);
    EXPECT_DOUBLE_EQ(dotProduct(Vec(1, 2, 3), Vec(4, -5, 6)), 12.0);
}

TEST(Matrix, CopiesAreDeep)
{
    Vec a(1, 2, 3);
    Vec b = a;
    b.x(9);
    Matrix c(2, 2);
    Matrix d = c;
    d.assign(1, 1, 7);
    EXPECT_EQ(a.x(), 1.0);
    EXPECT_EQ(c.getVal(1, 1), 0.0);
}

// The rotations turn the opposite way to the usual right-handed sense for Z and X; the geometry
// relies on exactly these signs.
TEST(Matrix, RotationSenses)
{
    const double q = PIov2;
    expectVec(rotateMatrix_Z(q).multiple(Vec(1, 0, 0)), 0, -1, 0);
    expectVec(rotateMatrix_X(q).multiple(Vec(0, 1, 0)), 0, 0, -1);
    expectVec(rotateMatrix_Y(q).multiple(Vec(1, 0, 0)), 0, 0, 1);
    // Opposite angles must cancel whichever way the rotation turns, so this checks consistency,
    // not sense.
    expectVec(rotateMatrix_Z(0.3).multiple(rotateMatrix_Z(-0.3).multiple(Vec(0.2, -0.7, 0.5))), 0.2, -0.7, 0.5);
}

TEST(Matrix, PrintMatrix)
{
    Matrix m(2, 1);
    m.assign(0, 0, 1.5);
    m.assign(1, 0, -2);
    std::ostringstream out;
    auto* old = std::cout.rdbuf(out.rdbuf());
    m.printMatrix();
    // The old buffer must go back before out is destroyed, or std::cout would keep a dangling
    // pointer.
    std::cout.rdbuf(old);
    EXPECT_EQ(out.str(), "( 0, 0) = 1.5\t\n( 1, 0) = -2\t\n");
}

TEST(Matrix, PiConstants)
{
    // Exact comparison pins the ten-digit value; a more precise pi would fail here.
    EXPECT_EQ(PIx2, 6.283185308);
    EXPECT_EQ(PI2dev3, 6.283185308 / 3);
    EXPECT_DOUBLE_EQ(PIov6, 0.5235987756666667);
}

TEST(Rounding, RoundHalvesAwayFromZero)
{
    struct Case { double in; int out; } cases[] = {
        {2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.4, 0}, {0.0, 0}, {167.5735931, 168}, {-7.6, -8}};
    for (const auto& k : cases) EXPECT_EQ(px::round(k.in), k.out) << k.in;
}

TEST(Rounding, RoundUpAwayFromZeroUnlessWhole)
{
    // There is no tolerance near whole numbers: 273 * (1.0 / 91) lands just above 3 in floating
    // point and becomes 4, while 300 * (1.0 / 30) gives exactly 10.
    struct Case { double in; int out; } cases[] = {
        {2.0, 2}, {2.0000001, 3}, {2.1, 3}, {-2.1, -3}, {-2.0, -2}, {-2.5, -3}, {-0.5, -1}, {0.0, 0},
        {273 * (1.0 / 91), 4}, {300 * (1.0 / 30), 10}};
    for (const auto& k : cases) EXPECT_EQ(px::roundUp(k.in), k.out) << k.in;
}

}  // namespace
