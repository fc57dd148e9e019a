#pragma once
// Tests that write serialized files into a folder of their own and load them back through
// the persistent manager, as engine start does: the object model started, the manager
// context's slot classes looked up and the persistent manager created. At the end every
// manager slot is cleared, every loaded object unloaded, the persistent manager destroyed
// and the folder deleted.

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"

#include <gtest/gtest.h>

namespace plenxtest
{
class DataFolderTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        ManagerContextInitializeClasses();
        InitPathNamePersistentManager();
        m_TemporaryFolder = CreateUniqueTempDirectory("/tmp/plenx-data-", 100);
        ASSERT_FALSE(m_TemporaryFolder.empty());
        m_Folder = m_TemporaryFolder;
    }
    void TearDown() override
    {
        ClearManagersAndUnloadAllObjects();
        CleanupPersistentManager();
        DeleteFileOrDirectoryIfExists(m_TemporaryFolder, true);
        ObjectModelTest::TearDown();
    }

    // The folder the test writes into (a test may point it below the temporary folder,
    // which is deleted whole).
    core::string m_Folder;
    core::string m_TemporaryFolder;
};
} // namespace plenxtest
