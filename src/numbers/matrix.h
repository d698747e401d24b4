// Numbers for the projection geometry: dense double matrices, 3-vectors, axis rotations and pixel rounding.
#pragma once

#include <string>
#include <vector>

#include "messages.h"

// The program's value of pi is this decimal literal, never the maths library's;
// every constant derived from it is formed here, once.
constexpr double PIval = 3.141592654;
constexpr double PIov2 = 1.570796327;      // literal, not PIval / 2
constexpr double PIx2 = 2.0 * PIval;       // 6.283185308: the longitude span
constexpr double PIov6 = PIval / 6.0;      // 0.5235987756666667
constexpr double PI2dev3 = PIx2 / 3.0;     // 2.0943951026666667: a third of a turn

// The one failure of this module and of the geometry: an index outside a matrix or a cell.
// Thrown and caught by value.
class Error {
public:
    explicit Error(std::string newmsg);
    explicit Error(const char* newmsg);
    std::string error_message;
};

// The message of the Error that an index out of range throws, here and in the projection's cells.
constexpr const char* OUT_OF_BOUNDARY = "Out of Boundary";

// Dense row-major matrix of doubles, at least 1 x 1. Element access out of range throws
// Error(OUT_OF_BOUNDARY); every operation returns a new matrix and leaves its operands alone.
class Matrix {
public:
    Matrix();                                            // 3 x 1 of zeros
    Matrix(unsigned int raw_in, unsigned int col_in);    // a zero size means the default (3 rows, 1 column)

    double getVal(unsigned int raw_in, unsigned int col_in) const;
    void assign(unsigned int raw_in, unsigned int col_in, double new_val);
    bool checkBound(unsigned int raw_in, unsigned int col_in) const;

    Matrix multiple(const Matrix& mat_in) const;         // this (left) times mat_in (right)
    Matrix multiple(const Matrix* pmat_in) const;
    Matrix add(const Matrix& mat_in) const;              // element-wise, in this matrix's shape

    unsigned int rawSize() const { return raw_size; }
    unsigned int colSize() const { return col_size; }
    // "( r, c) = value\t" per element, a line per row, on the sink's standard output.
    void printMatrix(MessageSink& sink = defaultSink()) const;

protected:
    void init();
    double& at(unsigned int r, unsigned int c) { return vec[r * col_size + c]; }
    double at(unsigned int r, unsigned int c) const { return vec[r * col_size + c]; }

    std::vector<double> vec;
    unsigned int raw_size;
    unsigned int col_size;
};

// A 3 x 1 matrix read as the point (x, y, z).
class Vec : public Matrix {
public:
    Vec();
    Vec(double new_x, double new_y, double new_z);

    double x() const { return vec[0]; }
    double y() const { return vec[1]; }
    double z() const { return vec[2]; }
    void x(double new_val) { vec[0] = new_val; }
    void y(double new_val) { vec[1] = new_val; }
    void z(double new_val) { vec[2] = new_val; }

    void assign(double new_x, double new_y, double new_z);
    void assign(const Matrix& mat_in);                   // column 0 of the first three rows
    Vec add(const Vec& vec_in) const;
    Matrix multiple(const Vec& vec_in) const;            // the 3 x 1 by 3 x 1 matrix product: only vec_in.x takes part
};

// Rotations in radians, applied as matrix times column vector. The signs are this program's own:
// rotateMatrix_Z(a) carries (1, 0, 0) to (cos a, -sin a, 0), clockwise seen from +z for a > 0.
Matrix rotateMatrix_X(double angle);   // rows: (1, 0, 0), (0, c, s), (0, -s, c)
Matrix rotateMatrix_Y(double angle);   // rows: (c, 0, -s), (0, 1, 0), (s, 0, c)
Matrix rotateMatrix_Z(double angle);   // rows: (c, s, 0), (-s, c, 0), (0, 0, 1)

// Length and dot product of the first three elements of column 0; throw for fewer than three rows.
double vecLength(const Matrix& mat_in);
double dotProduct(const Matrix& mat_a, const Matrix& mat_b);

// Doubles to pixel ints. px::round: nearest, halves away from zero. px::roundUp: a whole value
// unchanged, anything else to the next integer away from zero (ceiling for x >= 0, floor below).
namespace px {
int round(double num_in);
int roundUp(double num_in);
}
