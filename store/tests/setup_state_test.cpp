// The first-start setup mark: empty on a new store, the step and the done
// mark kept as written, bad steps refused, a store with orders counted as set
// up, and a clear of all data bringing the assistant back.
#include "test_support.h"

namespace tpv::store {
namespace {

using testing::openOrder;
using testing::StoreTest;

TEST_F(StoreTest, SetupStateKeepsTheStepAndTheDoneMark) {
  auto state = db->get_setup_state();
  EXPECT_EQ(state.step, "");
  EXPECT_FALSE(state.completed);

  state = db->set_setup_state({"personal", false});
  EXPECT_EQ(state.step, "personal");
  EXPECT_FALSE(state.completed);
  EXPECT_EQ(db->get_setup_state().step, "personal");

  state = db->set_setup_state({"listo", true});
  EXPECT_TRUE(db->get_setup_state().completed);
  EXPECT_EQ(db->get_setup_state().step, "listo");
  EXPECT_EQ(count("setup_state"), 1);
}

TEST_F(StoreTest, SetupStateRefusesStepsThatAreNotShortLowerCaseNames) {
  const std::string refused[] = {"Negocio", "paso 1", "negocio;", std::string(33, 'a'), "señal", ""};
  for (const std::string& bad : refused) {
    try {
      db->set_setup_state({bad, true});
      ADD_FAILURE() << "accepted step " << bad;
    } catch (const OrderRuleError& e) {
      EXPECT_EQ(e.code, "SETUP_STATE_INVALID") << bad;
    }
  }
  EXPECT_FALSE(db->get_setup_state().completed);
}

TEST_F(StoreTest, SetupStateCountsAStoreWithOrdersAsSetUpAndClearBringsItBack) {
  db->create_order(openOrder(1, 1));
  EXPECT_TRUE(db->get_setup_state().completed);
  db->set_setup_state({"impresora", true});
  db->clear_all_data();
  const auto state = db->get_setup_state();
  EXPECT_FALSE(state.completed);
  EXPECT_EQ(state.step, "");
}

}  // namespace
}  // namespace tpv::store
