/*
 * Tests Matrix4x4f and Matrix3x3f against glm and, for the nearest rotation, against Eigen. The
 * checks cover products, projection set-ups and their decomposition, inverses and their failure
 * cases, determinants, transform classification, TRS set-ups, batched point transforms, rotation
 * builders and quaternion conversions. Matrices are column-major and multiply column vectors, so a
 * * b applies b first. Each test seeds its own mathtest::Random, so it runs reproducibly alone.
 * Most checks bound RelativeDifference against glm, and bit equality is required where two code
 * paths must agree.
 */
#include "runtime/math/Matrix4x4f.h"

#include "runtime/math/Matrix3x3f.h"
#include "runtime/math/tests/MathTestUtilities.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <vector>

using mathtest::FromGlm;
using mathtest::RelativeDifference;
using mathtest::ToGlm;

namespace
{
// Translation within ±100 and scale 0.2..5 on each axis, with no zero or negative scale, so every
// result is invertible and unmirrored.
Matrix4x4f RandomTRS(mathtest::Random& random)
{
    Matrix4x4f m;
    Vector3f scale(random.Range(0.2f, 5.0f), random.Range(0.2f, 5.0f), random.Range(0.2f, 5.0f));
    m.SetTRS(random.InBox(100.0f), random.UnitQuaternion(), scale);
    return m;
}

Matrix4x4f RandomWellConditioned(mathtest::Random& random)
{
    // A random matrix plus a dominant diagonal stays far from singular.
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = random.Range(-1.0f, 1.0f);
    // Each diagonal entry becomes ±4 plus a value below 1, so its magnitude exceeds 3 while the
    // other three in its row sum to less than 3; strict diagonal dominance guarantees a
    // non-singular matrix.
    for (int i = 0; i < 4; ++i)
        m.Get(i, i) += random.Range(0.0f, 1.0f) < 0.5f ? -4.0f : 4.0f;
    return m;
}

bool AllZero(const float* m)
{
    for (int i = 0; i < 16; ++i)
        if (m[i] != 0.0f)
            return false;
    return true;
}
}

TEST(Matrix, StorageIsColumnMajorAndMultipliesColumnVectors)
{
    Matrix4x4f t;
    t.SetTranslate(Vector3f(1, 2, 3));
    // Column-major: element (row r, column c) is m_Data[c*4 + r], so (0,3) is index 12 and (2,3)
    // is index 14.
    EXPECT_EQ(t.m_Data[12], 1.0f);
    EXPECT_EQ(t.m_Data[14], 3.0f);
    EXPECT_EQ(t.Get(0, 3), 1.0f);

    Matrix4x4f s;
    s.SetScale(Vector3f(2, 2, 2));
    // (t * s) scales first, then translates.
    EXPECT_EQ((t * s).MultiplyPoint3(Vector3f(1, 1, 1)), Vector3f(3, 4, 5));
    // s * t translates first: (1,1,1) + (1,2,3) = (2,3,4), then doubled to (4,6,8).
    EXPECT_EQ((s * t).MultiplyPoint3(Vector3f(1, 1, 1)), Vector3f(4, 6, 8));

    Matrix4x4f ts = t;
    // Scale multiplies on the right, so t.Scale equals t * s, and s.Translate equals s * t;
    // tolerance 0 demands exact equality.
    ts.Scale(Vector3f(2, 2, 2));
    EXPECT_TRUE(CompareApproximately(ts, t * s, 0.0f));
    Matrix4x4f st = s;
    st.Translate(Vector3f(1, 2, 3));
    EXPECT_TRUE(CompareApproximately(st, s * t, 0.0f));
}

TEST(Matrix, MultiplyMatchesGlm)
{
    mathtest::Random random(1);
    for (int i = 0; i < 200; ++i)
    {
        const Matrix4x4f a = RandomWellConditioned(random);
        const Matrix4x4f b = RandomTRS(random);
        Matrix4x4f product = a;
        product *= b;
        EXPECT_LT(RelativeDifference(product, ToGlm(a) * ToGlm(b)), 1e-6f);

        // Aliased output.
        Matrix4x4f aliased = a;
        // All three pointers alias, so every input element must be read before any output element
        // is written.
        MultiplyMatrices4x4(&aliased, &aliased, &aliased);
        EXPECT_LT(RelativeDifference(aliased, ToGlm(a) * ToGlm(a)), 1e-6f);

        Matrix4x4f affine;
        MultiplyMatrices3x4(b, RandomTRS(random), affine);
        // The 3x4 product treats both inputs as affine and yields an exact bottom row of 0, 0, 0,
        // 1.
        EXPECT_EQ(affine.GetRow(3), Vector4f(0, 0, 0, 1));
    }
}

TEST(Matrix, ProjectionsMatchGlm)
{
    mathtest::Random random(2);
    for (int i = 0; i < 200; ++i)
    {
        const float fov = random.Range(10.0f, 150.0f);
        const float aspect = random.Range(0.3f, 3.0f);
        const float n = random.Range(0.01f, 10.0f);
        const float f = n + random.Range(1.0f, 1000.0f);
        Matrix4x4f m;
        m.SetPerspective(fov, aspect, n, f);
        // glm takes the field of view in radians and SetPerspective in degrees.
        EXPECT_LT(RelativeDifference(m, glm::perspective(glm::radians(fov), aspect, n, f)), 1e-5f);

        const float l = random.Range(-10, -0.1f), r = random.Range(0.1f, 10);
        const float b = random.Range(-10, -0.1f), t = random.Range(0.1f, 10);
        m.SetFrustum(l, r, b, t, n, f);
        EXPECT_LT(RelativeDifference(m, glm::frustum(l, r, b, t, n, f)), 1e-5f);
        m.SetOrtho(l, r, b, t, n, f);
        EXPECT_LT(RelativeDifference(m, glm::ortho(l, r, b, t, n, f)), 1e-5f);

        // The near plane maps to clip depth -1 and the far plane to +1.
        m.SetPerspective(fov, aspect, n, f);
        Vector3f ndc;
        // The camera looks down −z, so the near plane is at z = −n.
        ASSERT_TRUE(m.PerspectiveMultiplyPoint3(Vector3f(0, 0, -n), ndc));
        EXPECT_NEAR(ndc.z, -1.0f, 1e-4f);
        ASSERT_TRUE(m.PerspectiveMultiplyPoint3(Vector3f(0, 0, -f), ndc));
        EXPECT_NEAR(ndc.z, 1.0f, 1e-4f);
    }
}

TEST(Matrix, PerspectiveAndItsDecomposition)
{
    Matrix4x4f m;
    m.SetPerspective(90.0f, 1.0f, 1.0f, 3.0f);
    // For a 90° field of view cot 45° = 1, and with near 1 and far 3, (n+f)/(n−f) = −2 and
    // 2nf/(n−f) = −3; row 3 is (0, 0, −1, 0).
    EXPECT_FLOAT_EQ(m.Get(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(m.Get(1, 1), 1.0f);
    EXPECT_EQ(m.Get(2, 2), -2.0f);
    EXPECT_EQ(m.Get(2, 3), -3.0f);
    EXPECT_EQ(m.Get(3, 2), -1.0f);
    EXPECT_EQ(m.Get(3, 3), 0.0f);
    // At near 1 with a 90° field of view and aspect 1, the near rectangle spans −1..1 on both
    // axes.
    FrustumPlanes p = m.DecomposeProjection();
    EXPECT_FLOAT_EQ(p.zNear, 1.0f);
    EXPECT_FLOAT_EQ(p.zFar, 3.0f);
    EXPECT_FLOAT_EQ(p.left, -1.0f);
    EXPECT_FLOAT_EQ(p.right, 1.0f);
    EXPECT_FLOAT_EQ(p.bottom, -1.0f);
    EXPECT_FLOAT_EQ(p.top, 1.0f);

    // Both (0,0) and (1,1) take the first argument, 2.0.
    m.SetPerspectiveCotan(2.0f, 0.5f, 10.0f);
    EXPECT_EQ(m.Get(0, 0), 2.0f);
    EXPECT_EQ(m.Get(1, 1), 2.0f);

    // Off-centre frustums and ortho projections decompose into their set-up values.
    m.SetFrustum(-0.5f, 1.5f, -0.25f, 0.75f, 0.5f, 50.0f);
    p = m.DecomposeProjection();
    EXPECT_NEAR(p.left, -0.5f, 1e-5f);
    EXPECT_NEAR(p.right, 1.5f, 1e-5f);
    EXPECT_NEAR(p.bottom, -0.25f, 1e-5f);
    EXPECT_NEAR(p.top, 0.75f, 1e-5f);
    EXPECT_NEAR(p.zNear, 0.5f, 1e-5f);
    // The far value of 50 is held to 1e-3, a relative error of 2e-5.
    EXPECT_NEAR(p.zFar, 50.0f, 1e-3f);

    m.SetOrtho(-3, 5, -2, 7, 0.25f, 40);
    p = m.DecomposeProjection();
    EXPECT_NEAR(p.left, -3, 1e-5f);
    EXPECT_NEAR(p.right, 5, 1e-5f);
    EXPECT_NEAR(p.bottom, -2, 1e-5f);
    EXPECT_NEAR(p.top, 7, 1e-5f);
    EXPECT_NEAR(p.zNear, 0.25f, 1e-5f);
    EXPECT_NEAR(p.zFar, 40, 1e-4f);
}

TEST(Matrix, AdjustDepthRangeReplacesOnlyTheDepthMapping)
{
    Matrix4x4f ortho;
    ortho.SetOrtho(-3, 5, -2, 7, 0.25f, 40);
    Matrix4x4f adjusted = ortho;
    // For an ortho matrix, the adjusted result must equal SetOrtho with the new range bit for bit.
    adjusted.AdjustDepthRange(1, 9);
    Matrix4x4f expected;
    expected.SetOrtho(-3, 5, -2, 7, 1, 9);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(adjusted.m_Data[i], expected.m_Data[i]) << i;

    Matrix4x4f perspective;
    perspective.SetFrustum(-1, 2, -1, 1, 0.5f, 10);
    adjusted = perspective;
    adjusted.AdjustDepthRange(2, 20);
    for (int i = 0; i < 16; ++i)
    {
        // For a perspective matrix only m_Data[10] and m_Data[14], entries (2,2) and (2,3), may
        // change.
        if (i != 10 && i != 14)
        {
            EXPECT_EQ(adjusted.m_Data[i], perspective.m_Data[i]) << i;
        }
    }
    EXPECT_FLOAT_EQ(adjusted.DecomposeProjection().zNear, 2.0f);
    EXPECT_FLOAT_EQ(adjusted.DecomposeProjection().zFar, 20.0f);
}

TEST(Matrix, InversesMatchGlm)
{
    mathtest::Random random(3);
    for (int i = 0; i < 300; ++i)
    {
        const Matrix4x4f general = RandomWellConditioned(random);
        Matrix4x4f inverse;
        ASSERT_TRUE(InvertMatrix4x4_Full(general.GetPtr(), inverse.GetPtr()));
        EXPECT_LT(RelativeDifference(inverse, glm::inverse(ToGlm(general))), 1e-5f);

        const Matrix4x4f trs = RandomTRS(random);
        // General3D inverts affine matrices, so it is compared with glm::affineInverse; the full
        // inverse must agree on the same TRS input.
        ASSERT_TRUE(InvertMatrix4x4_General3D(trs.GetPtr(), inverse.GetPtr()));
        EXPECT_LT(RelativeDifference(inverse, glm::affineInverse(ToGlm(trs))), 1e-5f);
        ASSERT_TRUE(InvertMatrix4x4_Full(trs.GetPtr(), inverse.GetPtr()));
        EXPECT_LT(RelativeDifference(inverse, glm::inverse(ToGlm(trs))), 1e-5f);

        // In place gives the same result as out of place.
        Matrix4x4f inPlace = general;
        ASSERT_TRUE(InvertMatrix4x4_Full(inPlace.GetPtr(), inPlace.GetPtr()));
        Matrix4x4f outOfPlace;
        ASSERT_TRUE(InvertMatrix4x4_Full(general.GetPtr(), outOfPlace.GetPtr()));
        // memcmp demands a bit-identical result, not merely a close one.
        EXPECT_EQ(std::memcmp(inPlace.GetPtr(), outOfPlace.GetPtr(), sizeof(Matrix4x4f)), 0);

        // Projections invert too.
        Matrix4x4f projection;
        projection.SetPerspective(random.Range(20, 120), random.Range(0.5f, 2), 0.3f, 100.0f);
        ASSERT_TRUE(InvertMatrix4x4_Full(projection.GetPtr(), inverse.GetPtr()));
        EXPECT_LT(RelativeDifference(inverse, glm::inverse(ToGlm(projection))), 1e-5f);
    }
}

TEST(Matrix, SingularInputGivesZerosAndFalse)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 2) = m.Get(1, 2) = m.Get(2, 2) = m.Get(3, 2) = 0.0f; // a zero column
    Matrix4x4f out;
    out.SetIdentity();
    // On failure the output is overwritten with zeros rather than left as the identity.
    EXPECT_FALSE(InvertMatrix4x4_Full(m.GetPtr(), out.GetPtr()));
    EXPECT_TRUE(AllZero(out.GetPtr()));

    // Two equal rows: the elimination reaches an exact zero pivot in a later column.
    const float equalRows[16] = {1, 2, 2, 0, 3, 1, 1, 4, 5, 7, 7, 2, 0, 1, 1, 1};
    out.SetIdentity();
    EXPECT_FALSE(InvertMatrix4x4_Full(equalRows, out.GetPtr()));
    EXPECT_TRUE(AllZero(out.GetPtr()));

    // A permutation matrix (zeros on the diagonal) inverts thanks to pivoting.
    const float permutation[16] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0};
    ASSERT_TRUE(InvertMatrix4x4_Full(permutation, out.GetPtr()));
    Matrix4x4f p(permutation);
    Matrix4x4f transposed = p;
    transposed.Transpose();
    // A permutation matrix is orthogonal, so its inverse is exactly its transpose.
    EXPECT_TRUE(CompareApproximately(out, transposed, 0.0f));

    // The affine inverse fails when det^2 < 1e-25.
    Matrix4x4f tiny;
    // Scale 1e-5 on three axes gives det = 1e-15 and det² = 1e-30, below the limit; scale 0.001
    // gives det² = 1e-18, which passes.
    tiny.SetScale(Vector3f(1e-5f, 1e-5f, 1e-5f));
    out.SetIdentity();
    EXPECT_FALSE(InvertMatrix4x4_General3D(tiny.GetPtr(), out.GetPtr()));
    EXPECT_TRUE(AllZero(out.GetPtr()));
    tiny.SetScale(Vector3f(0.001f, 0.001f, 0.001f));
    tiny.SetPosition(Vector3f(1, 2, 3));
    ASSERT_TRUE(InvertMatrix4x4_General3D(tiny.GetPtr(), out.GetPtr()));
    // The inverse of scale 0.001 followed by translation (1,2,3) scales by 1000 and translates by
    // −1000 × (1,2,3), so (2,3) is −3000.
    EXPECT_NEAR(out.Get(0, 0), 1000.0f, 1e-2f);
    EXPECT_NEAR(out.Get(2, 3), -3000.0f, 1e-1f);

    // The 3x3 inverse-transpose zeroes a singular matrix.
    Matrix3x3f singular(1, 2, 3, 2, 4, 6, 0, 0, 1);
    // The first two triples are proportional (2,4,6 is twice 1,2,3), so the determinant is 0.
    singular.InvertTranspose();
    for (float v : singular.m_Data)
        EXPECT_EQ(v, 0.0f);
}

TEST(Matrix, InvertTransposeOfAScale)
{
    Matrix3x3f m;
    m.SetScale(Vector3f(2, 4, 8));
    // The off-diagonal 1 makes the matrix non-diagonal; since mᵀ · (m⁻¹)ᵀ = (m⁻¹ · m)ᵀ, the
    // product must be the identity.
    m.Get(0, 1) = 1.0f;
    Matrix3x3f it = m;
    it.InvertTranspose();
    const Matrix3x3f product = Matrix3x3f(m).Transpose() * it;
    EXPECT_TRUE(product.IsIdentity(1e-6f));
}

TEST(Matrix, Determinants)
{
    mathtest::Random random(4);
    for (int i = 0; i < 50; ++i)
    {
        const Matrix4x4f m = RandomWellConditioned(random);
        const float reference = glm::determinant(ToGlm(m));
        // The tolerance scales with the reference determinant, which can be large for these
        // diagonally dominant matrices.
        EXPECT_NEAR(m.GetDeterminant(), reference, std::fabs(reference) * 1e-5f);
        // Compared with glm::mat3 of the same matrix, which takes its upper-left 3x3.
        const Matrix3x3f m3(m);
        const float reference3 = glm::determinant(glm::mat3(ToGlm(m)));
        EXPECT_NEAR(m3.GetDeterminant(), reference3, std::fabs(reference3) * 1e-5f);
    }
}

TEST(Matrix, ComputeTransformType)
{
    struct Case
    {
        Vector3f scale;
        TransformType expected;
    };
    // −2 counts as uniform, so sign is ignored; a zero axis is non-uniform, and 1.000001 lies
    // within the 0.00001 tolerance passed below.
    const Case cases[] = {
        {{1, 1, 1}, kNoScaleTransform},
        {{2, 2, 2}, kUniformScaleTransform},
        {{-2, 2, 2}, kUniformScaleTransform},
        {{1, 2, 1}, kNonUniformScaleTransform},
        {{1, 1, 0}, kNonUniformScaleTransform},
        {{1.000001f, 1, 1}, kNoScaleTransform},
    };
    const Quaternionf rotation = Normalize(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f));
    for (const Case& c : cases)
    {
        Matrix4x4f m;
        m.SetTRS(Vector3f(5, 6, 7), rotation, c.scale);
        EXPECT_EQ(ComputeTransformType(m, 0.00001f), c.expected)
            << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }
    Matrix4x4f m;
    m.SetScale(Vector3f(3, 3, 3));
    EXPECT_FLOAT_EQ(ComputeUniformScale(m), 3.0f);
}

TEST(Matrix, TrsSetUpsAndTheirInverse)
{
    mathtest::Random random(5);
    for (int i = 0; i < 50; ++i)
    {
        const Vector3f position = random.InBox(50.0f);
        const Quaternionf rotation = random.UnitQuaternion();
        Matrix4x4f tr, inverse, product;
        tr.SetTR(position, rotation);
        inverse.SetTRInverse(position, rotation);
        product = tr * inverse;
        // tr uses the rotation and then the translation, and inverse undoes them in reverse order,
        // so their product is the identity to within 1e-4.
        EXPECT_TRUE(product.IsIdentity(1e-4f));
        EXPECT_TRUE(tr.ValidTRS());

        const Vector3f p = random.InBox(10.0f);
        const Vector3f expected = rotation * p + position;
        EXPECT_TRUE(CompareApproximately(tr.MultiplyPoint3(p), expected, 1e-4f));
        EXPECT_TRUE(CompareApproximately(tr.InverseMultiplyPoint3Affine(expected), p, 1e-4f));

        // glm composes translate × rotate × scale, which applies scale first, then rotation, then
        // translation.
        const glm::mat4 reference = glm::translate(glm::mat4(1.0f), glm::vec3(position.x, position.y, position.z)) *
                                    glm::mat4_cast(glm::quat(rotation.w, rotation.x, rotation.y, rotation.z)) *
                                    glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 4));
        Matrix4x4f trs;
        trs.SetTRS(position, rotation, Vector3f(2, 3, 4));
        EXPECT_LT(RelativeDifference(trs, reference), 1e-6f);
    }
    Matrix4x4f m;
    m.SetIdentity();
    // −1 at (3,3) still passes, but any non-zero in the first three entries of the bottom row
    // fails, even 1e-30.
    m.Get(3, 3) = -1.0f;
    EXPECT_TRUE(m.ValidTRS());
    m.Get(3, 0) = 1e-30f;
    EXPECT_FALSE(m.ValidTRS());
}

TEST(Matrix, GetLossyScaleSignsAMirror)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), Normalize(Quaternionf(0.3f, 0.1f, 0.4f, 0.8f)), Vector3f(2, -3, 4));
    // The mirror given on y is reported on x: the lossy scale puts a negative determinant's sign
    // on the x axis.
    const Vector3f scale = m.GetLossyScale();
    EXPECT_NEAR(scale.x, -2.0f, 1e-5f);
    EXPECT_NEAR(scale.y, 3.0f, 1e-5f);
    EXPECT_NEAR(scale.z, 4.0f, 1e-5f);
}

TEST(Matrix, TransformPointsAgreesAcrossPaths)
{
    mathtest::Random random(6);
    const Matrix4x4f m = RandomTRS(random);
    std::vector<Vector3f> in(37);
    for (Vector3f& p : in)
        p = random.InBox(20.0f);

    std::vector<Vector3f> out3x3(in.size()), out3x4(in.size());
    // The 3x3 form ignores translation, like MultiplyVector3, and the 3x4 form applies it, like
    // MultiplyPoint3.
    TransformPoints3x3(m, in.data(), out3x3.data(), static_cast<int>(in.size()));
    TransformPoints3x4(m, in.data(), out3x4.data(), static_cast<int>(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        EXPECT_TRUE(CompareApproximately(out3x3[i], m.MultiplyVector3(in[i]), 1e-4f));
        EXPECT_TRUE(CompareApproximately(out3x4[i], m.MultiplyPoint3(in[i]), 1e-4f));
    }

    // In place, shifted overlap and strided forms give bit-identical results.
    std::vector<Vector3f> inPlace = in;
    TransformPoints3x4(m, inPlace.data(), inPlace.data(), static_cast<int>(in.size()));
    std::vector<Vector3f> shifted(in.size() + 1);
    std::copy(in.begin(), in.end(), shifted.begin() + 1);
    // Each write lands one slot before its read, so a forward pass overwrites only points already
    // consumed.
    TransformPoints3x4(m, shifted.data() + 1, shifted.data(), static_cast<int>(in.size()));
    struct Padded
    {
        Vector3f p;
        float pad;
    };
    std::vector<Padded> strided(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        strided[i].p = in[i];
    // Strides are in bytes; sizeof(Padded) steps over the pad float after each point.
    TransformPoints3x4(m, &strided[0].p, sizeof(Padded), &strided[0].p, sizeof(Padded), static_cast<int>(in.size()));
    std::vector<Vector3f> strided3x3(in.size());
    TransformPoints3x3(m, in.data(), sizeof(Vector3f), strided3x3.data(), sizeof(Vector3f),
                       static_cast<int>(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        EXPECT_EQ(inPlace[i], out3x4[i]);
        EXPECT_EQ(shifted[i], out3x4[i]);
        EXPECT_EQ(strided[i].p, out3x4[i]);
        EXPECT_EQ(strided3x3[i], out3x3[i]);
    }

    // Counts below 1 write nothing.
    Vector3f untouched(7, 7, 7);
    TransformPoints3x4(m, in.data(), &untouched, 0);
    TransformPoints3x3(m, in.data(), &untouched, -3);
    EXPECT_EQ(untouched, Vector3f(7, 7, 7));
}

TEST(Matrix3x3, SetFromToRotation)
{
    Matrix3x3f m;
    // Opposite vectors leave the rotation axis undetermined; for +x to −x the result must be the
    // half turn about y.
    m.SetFromToRotation(Vector3f(1, 0, 0), Vector3f(-1, 0, 0));
    const Matrix3x3f halfTurnY(-1, 0, 0, 0, 1, 0, 0, 0, -1);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m.m_Data[i], halfTurnY.m_Data[i], 1e-6f) << i;

    m.SetFromToRotation(Vector3f(0, 1, 0), Vector3f(0, 1, 0));
    EXPECT_TRUE(m.IsIdentity(0.0f));

    mathtest::Random random(7);
    for (int i = 0; i < 100; ++i)
    {
        const Vector3f from = random.UnitVector();
        // Every tenth pair is opposite, so the undetermined-axis branch runs ten times.
        const Vector3f to = i % 10 == 0 ? -from : random.UnitVector();
        m.SetFromToRotation(from, to);
        EXPECT_TRUE(CompareApproximately(m.MultiplyVector3(from), to, 1e-5f));
        EXPECT_NEAR(m.GetDeterminant(), 1.0f, 1e-5f);
    }
}

TEST(Matrix3x3, AxisAngleAndEulerMatchGlm)
{
    mathtest::Random random(8);
    for (int i = 0; i < 100; ++i)
    {
        const Vector3f axis = random.UnitVector();
        const float angle = random.Range(-6.0f, 6.0f);
        Matrix3x3f m;
        m.SetAxisAngle(axis, angle);
        // Matrix4x4f(m) embeds the 3x3 so it can be compared with glm's 4x4.
        const glm::mat4 reference = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(axis.x, axis.y, axis.z));
        EXPECT_LT(RelativeDifference(Matrix4x4f(m), reference), 1e-6f);

        // EulerToMatrix applies z, then x, then y.
        const Vector3f e(random.Range(-3, 3), random.Range(-3, 3), random.Range(-3, 3));
        EulerToMatrix(e, m);
        // The product Y · X · Z applies z first, then x, then y.
        const glm::mat4 euler = glm::rotate(glm::mat4(1.0f), e.y, glm::vec3(0, 1, 0)) *
                                glm::rotate(glm::mat4(1.0f), e.x, glm::vec3(1, 0, 0)) *
                                glm::rotate(glm::mat4(1.0f), e.z, glm::vec3(0, 0, 1));
        EXPECT_LT(RelativeDifference(Matrix4x4f(m), euler), 1e-5f);
    }
}

TEST(Matrix3x3, LookRotation)
{
    Matrix3x3f m;
    // Forward (0,0,5) with up along y gives the identity, so the forward length does not matter.
    ASSERT_TRUE(LookRotationToMatrix(Vector3f(0, 0, 5), Vector3f(0, 1, 0), &m));
    EXPECT_TRUE(m.IsIdentity(1e-6f));
    ASSERT_TRUE(LookRotationToMatrix(Vector3f(1, 0, 0), Vector3f(0, 1, 0), &m));
    EXPECT_TRUE(CompareApproximately(m.GetColumn(2), Vector3f(1, 0, 0)));
    EXPECT_TRUE(CompareApproximately(m.GetColumn(1), Vector3f(0, 1, 0)));

    m.SetScale(Vector3f(2, 2, 2));
    // A zero forward vector, or one parallel to up, fails and resets the output to the identity,
    // replacing the earlier scale.
    EXPECT_FALSE(LookRotationToMatrix(Vector3f(0, 0, 0), Vector3f(0, 1, 0), &m));
    EXPECT_TRUE(m.IsIdentity(0.0f));
    m.SetScale(Vector3f(2, 2, 2));
    EXPECT_FALSE(LookRotationToMatrix(Vector3f(0, 3, 0), Vector3f(0, 1, 0), &m));
    EXPECT_TRUE(m.IsIdentity(0.0f));
}

TEST(MatrixQuaternion, ConversionsMatchGlmUpToSign)
{
    mathtest::Random random(9);
    for (int i = 0; i < 500; ++i)
    {
        const Quaternionf q = random.UnitQuaternion();
        const glm::quat g(q.w, q.x, q.y, q.z);
        Matrix3x3f m;
        QuaternionToMatrix(q, m);
        EXPECT_LT(RelativeDifference(Matrix4x4f(m), glm::mat4(glm::mat3_cast(g))), 1e-6f);

        Quaternionf back;
        MatrixToQuaternion(m, back);
        // The result is compared both with glm's own matrix-to-quaternion result and with the
        // starting quaternion, in each case up to sign.
        EXPECT_LT(mathtest::QuaternionDistance(back, glm::quat_cast(glm::mat3_cast(g))), 1e-5f);
        EXPECT_LT(mathtest::QuaternionDistance(back, q), 1e-5f);
    }

    // A half-turn about y (trace -1) goes through the largest-diagonal branch.
    const Matrix3x3f halfTurnY(-1, 0, 0, 0, 1, 0, 0, 0, -1);
    Quaternionf q;
    MatrixToQuaternion(halfTurnY, q);
    // Exact equality with Quaternionf(0, 1, 0, 0) checks the sign this branch produces, not just
    // the rotation.
    EXPECT_EQ(q, Quaternionf(0, 1, 0, 0));
}

namespace
{
// Nearest proper rotation: the polar factor of Eigen's SVD with the smallest singular
// direction flipped when the factor would mirror.
Eigen::Matrix3d ReferenceRotation(const Matrix4x4f& m)
{
    // Copies the upper-left 3x3 in double precision for the SVD.
    Eigen::Matrix3d a;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a(r, c) = m.Get(r, c);
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d u = svd.matrixU();
    const Eigen::Matrix3d v = svd.matrixV();
    // U·Vᵀ with determinant −1 is a mirror; negating U's last column, which belongs to the
    // smallest singular value because JacobiSVD sorts them in decreasing order, gives the nearest
    // proper rotation.
    if ((u * v.transpose()).determinant() < 0.0)
        u.col(2) *= -1.0;
    return u * v.transpose();
}

double RotationError(const Quaternionf& q, const Eigen::Matrix3d& reference)
{
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    double error = 0.0;
    // Largest absolute element difference between the quaternion's matrix and the reference.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            error = std::max(error, std::fabs(m.Get(r, c) - reference(r, c)));
    return error;
}
}

TEST(MatrixRotation, GetRotationMatchesThePolarFactor)
{
    mathtest::Random random(10);
    for (int i = 0; i < 300; ++i)
    {
        Matrix4x4f m;
        const Quaternionf rotation = random.UnitQuaternion();
        const Vector3f scale(random.Range(0.5f, 3.0f), random.Range(0.5f, 3.0f), random.Range(0.5f, 3.0f));
        Vector3f signedScale = scale;
        signedScale[i % 3] = -signedScale[i % 3]; // mirrored
        // i % 4 picks the case (0 plain, 1 mirrored, 2 sheared, 3 sheared and mirrored), and i % 3
        // picks the negated axis.
        switch (i % 4)
        {
        case 0: // rotation and scale
            m.SetTRS(random.InBox(10), rotation, scale);
            // Only the plain case has a known answer to compare with; the other cases rely on the
            // SVD reference alone.
            EXPECT_LT(mathtest::QuaternionDistance(m.GetRotation(), rotation), 1e-5f);
            break;
        case 1: // mirrored
            m.SetTRS(random.InBox(10), rotation, signedScale);
            break;
        default:
        {
            // skewed: a rotation times a random shear, sometimes mirrored
            Matrix4x4f shear;
            shear.SetIdentity();
            shear.Get(0, 1) = random.Range(-0.8f, 0.8f);
            shear.Get(1, 2) = random.Range(-0.8f, 0.8f);
            shear.Get(0, 2) = random.Range(-0.8f, 0.8f);
            Matrix4x4f rs;
            rs.SetTRS(Vector3f::zero, rotation, i % 4 == 3 ? signedScale : scale);
            m = rs * shear;
            break;
        }
        }
        const Quaternionf q = m.GetRotation();
        EXPECT_NEAR(Magnitude(q), 1.0f, 1e-5f);
        // The one bound 2e-4 covers all four cases.
        EXPECT_LT(RotationError(q, ReferenceRotation(m)), 2e-4) << "case " << i;
    }
}

TEST(MatrixRotation, GetRotationOfSpecialInput)
{
    const Quaternionf rotation = Normalize(Quaternionf(0.2f, -0.4f, 0.1f, 0.9f));
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), rotation, Vector3f(2, 3, 4));
    EXPECT_LT(mathtest::QuaternionDistance(m.GetRotation(), rotation), 1e-5f);

    // Scales whose determinant is 1 are still scales, not rotations.
    const Quaternionf quarterZ = AxisAngleToQuaternion(Vector3f(0, 0, 1), kPI / 2);
    // Scale (2, 0.5, 1) has determinant 1, yet the rotation must still be the quarter turn about z
    // alone.
    m.SetTRS(Vector3f::zero, quarterZ, Vector3f(2, 0.5f, 1));
    EXPECT_LT(mathtest::QuaternionDistance(m.GetRotation(), quarterZ), 1e-5f);
    Matrix4x4f shear;
    shear.SetIdentity();
    shear.Get(0, 1) = 0.5f; // determinant 1
    // A shear with determinant 1 is not a rotation, so its result is checked against the polar
    // factor.
    EXPECT_LT(RotationError(shear.GetRotation(), ReferenceRotation(shear)), 1e-4);

    // A mirror gives a proper rotation.
    m.SetScale(Vector3f(-1, 1, 1));
    Quaternionf q = m.GetRotation();
    Matrix3x3f r;
    QuaternionToMatrix(q, r);
    // Mirroring x gives determinant −1, yet the returned quaternion must describe a proper
    // rotation with determinant +1.
    EXPECT_NEAR(r.GetDeterminant(), 1.0f, 1e-5f);

    // The zero matrix still gives a unit quaternion.
    m.SetZero();
    // Even the zero matrix must yield a finite unit quaternion.
    q = m.GetRotation();
    EXPECT_NEAR(Magnitude(q), 1.0f, 1e-6f);
    EXPECT_FALSE(std::isnan(q.x));

    m.SetIdentity();
    // The identity must map exactly to the identity quaternion, with no rounding.
    EXPECT_EQ(m.GetRotation(), Quaternionf::identity());
}
