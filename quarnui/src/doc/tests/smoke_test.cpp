#include <quarndoc_testing/doc_fixture.h>
namespace { using Smoke = quarndoc_testing::DocFixture; TEST_F(Smoke, Builds) { EXPECT_TRUE(document); } }
