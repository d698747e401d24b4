// Dense matrices, vectors, rotations and rounding used by the tetrahedron geometry.
#include "matrix.h"

#include <cmath>
#include <iostream>

Error::Error(std::string newmsg) : error_message(std::move(newmsg)) {}
Error::Error(const char* newmsg) : error_message(newmsg) {}

Matrix::Matrix() : raw_size(3), col_size(1) { init(); }

Matrix::Matrix(unsigned int raw_in, unsigned int col_in) : raw_size(3), col_size(1)
{
    if (raw_in != 0) raw_size = raw_in;
    if (col_in != 0) col_size = col_in;
    init();
}

void Matrix::init() { vec.assign(static_cast<size_t>(raw_size) * col_size, 0.0); }

bool Matrix::checkBound(unsigned int raw_in, unsigned int col_in) const
{
    return raw_in < raw_size && col_in < col_size;
}

double Matrix::getVal(unsigned int raw_in, unsigned int col_in) const
{
    if (!checkBound(raw_in, col_in)) throw Error(OUT_OF_BOUNDARY);
    return at(raw_in, col_in);
}

void Matrix::assign(unsigned int raw_in, unsigned int col_in, double new_val)
{
    if (!checkBound(raw_in, col_in)) throw Error(OUT_OF_BOUNDARY);
    at(raw_in, col_in) = new_val;
}

Matrix Matrix::multiple(const Matrix& mat_in) const
{
    const unsigned int l = raw_size, m = col_size, n = mat_in.colSize();
    Matrix result(l, n);
    for (unsigned int i = 0; i < l; ++i)
        for (unsigned int j = 0; j < n; ++j)
            for (unsigned int k = 0; k < m; ++k)
                result.assign(i, j, result.getVal(i, j) + at(i, k) * mat_in.getVal(k, j));
    return result;
}

Matrix Matrix::multiple(const Matrix* pmat_in) const
{
    Matrix copy(*pmat_in);
    return multiple(copy);
}

Matrix Matrix::add(const Matrix& mat_in) const
{
    Matrix result(raw_size, col_size);
    for (unsigned int i = 0; i < raw_size; ++i)
        for (unsigned int j = 0; j < col_size; ++j)
            result.assign(i, j, mat_in.getVal(i, j) + at(i, j));
    return result;
}

void Matrix::printMatrix(MessageSink& sink) const
{
    for (unsigned int i = 0; i < raw_size; ++i) {
        Say row(sink, MessageStream::Out);
        for (unsigned int j = 0; j < col_size; ++j) row << "( " << i << ", " << j << ") = " << at(i, j) << "\t";
        row << "\n";
    }
}

Vec::Vec() : Matrix(3, 1) {}

Vec::Vec(double new_x, double new_y, double new_z) : Matrix(3, 1) { assign(new_x, new_y, new_z); }

void Vec::assign(double new_x, double new_y, double new_z)
{
    vec[0] = new_x;
    vec[1] = new_y;
    vec[2] = new_z;
}

void Vec::assign(const Matrix& mat_in)
{
    for (unsigned int i = 0; i < 3; ++i) vec[i] = mat_in.getVal(i, 0);
}

Vec Vec::add(const Vec& vec_in) const
{
    Vec result;
    result.assign(Matrix::add(vec_in));
    return result;
}

Matrix Vec::multiple(const Vec& vec_in) const { return Matrix::multiple(static_cast<const Matrix&>(vec_in)); }

static Matrix rotation(double r0c0, double r0c1, double r0c2, double r1c0, double r1c1, double r1c2,
                       double r2c0, double r2c1, double r2c2)
{
    Matrix m(3, 3);
    const double e[9] = {r0c0, r0c1, r0c2, r1c0, r1c1, r1c2, r2c0, r2c1, r2c2};
    for (unsigned int i = 0; i < 9; ++i) m.assign(i / 3, i % 3, e[i]);
    return m;
}

Matrix rotateMatrix_X(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return rotation(1, 0, 0, 0, c, s, 0, -s, c);
}

Matrix rotateMatrix_Y(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return rotation(c, 0, -s, 0, 1, 0, s, 0, c);
}

Matrix rotateMatrix_Z(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return rotation(c, s, 0, -s, c, 0, 0, 0, 1);
}

double vecLength(const Matrix& mat_in)
{
    const double x = mat_in.getVal(0, 0), y = mat_in.getVal(1, 0), z = mat_in.getVal(2, 0);
    return std::sqrt(y * y + x * x + z * z);
}

double dotProduct(const Matrix& mat_a, const Matrix& mat_b)
{
    const double a0 = mat_a.getVal(0, 0), a1 = mat_a.getVal(1, 0), a2 = mat_a.getVal(2, 0);
    const double b0 = mat_b.getVal(0, 0), b1 = mat_b.getVal(1, 0), b2 = mat_b.getVal(2, 0);
    return (a0 * b0 + a1 * b1) + a2 * b2;
}

namespace px {

int round(double num_in)
{
    const double factor = num_in < 0 ? -1.0 : 1.0;
    return static_cast<int>(factor * (std::fabs(num_in) + 0.5));
}

int roundUp(double num_in)
{
    const double factor = num_in < 0 ? -1.0 : 1.0;
    const double mag = std::fabs(num_in);
    if (std::trunc(mag) < mag) return static_cast<int>(num_in + factor);
    return static_cast<int>(num_in);
}

}  // namespace px
