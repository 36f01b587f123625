#include "console/link/device_endpoints.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tree_fixtures.h"

namespace lark {
namespace LARK_FILE_LOCAL {

TEST(ConsoleEndpoints, OneEntryPerAddressKeptWithTheTree) {
  ConsoleEndpoints endpoints;
  DeviceTree tree;
  tree.setEndpoints(endpoints);
  DeviceNode& a = test::AddSnmp(tree, tree.root(), "10.0.0.1");
  test::AddSnmp(tree, tree.root(), "10.0.0.1");  // the same address: no second entry
  DeviceNode& b = test::AddSnmp(tree, tree.root(), "ups.example");
  ASSERT_EQ(endpoints.entries().size(), 2u);
  EXPECT_EQ(endpoints.entries()[0].id, a.id());
  EXPECT_EQ(endpoints.entries()[0].resolved, htonl(0x0A000001));
  EXPECT_EQ(endpoints.entries()[1].id, b.id());
  EXPECT_EQ(endpoints.entries()[1].resolved, 0u);  // names are not looked up here
  Tree_FreeAll(tree);
  EXPECT_TRUE(endpoints.entries().empty());
}

// Past the table's 1000 entries a device is not monitored; one sharing an
// address with an entry is.
TEST(ConsoleEndpoints, DevicesPastTheTableAreNotMonitored) {
  ConsoleEndpoints endpoints;
  DeviceTree tree;
  tree.setEndpoints(endpoints);
  std::vector<DeviceNode*> nodes;
  for (int g = 0; g < 4; ++g) {
    DeviceNode& group = test::AddGroup(tree, tree.root());
    for (int i = 0; i < 251; ++i)
      nodes.push_back(&test::AddSnmp(tree, group, "10.0." + std::to_string(g) + "." + std::to_string(i)));
  }
  ASSERT_EQ(endpoints.entries().size(), ConsoleEndpoints::kMaxEntries);
  EXPECT_TRUE(nodes[999]->monitored());
  EXPECT_FALSE(nodes[1000]->monitored());
  EXPECT_FALSE(nodes[1003]->monitored());
  EXPECT_TRUE(test::AddSnmp(tree, tree.root(), "10.0.0.7").monitored());
}

}  // namespace
}  // namespace lark
