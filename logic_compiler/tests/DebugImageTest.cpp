#include <gtest/gtest.h>
#include <iostream>
#include "CompositeTypeSupport.h"
#include "TextOutputString.h"
TEST(DebugImage, Probe)
{
    TestCompilation c;
    c.Module("Main", "PROGRAM P\nVAR x : INT; END_VAR\nx := x + 1;\nIF x > 3 THEN\n  x := 0;\nEND_IF;\nEND_PROGRAM\n");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    CTextOutputString dump, listing;
    dump.SetLineTermination(TextLineTerminationLF);
    listing.SetLineTermination(TextLineTerminationLF);
    c.m_pMap->DumpDebugInfo(dump);
    EXPECT_TRUE(c.m_pMap->GenerateCompleteListing(&c.m_Sources, listing));
    std::cout << dump.GetString() << "\n----\n" << listing.GetString();
}
