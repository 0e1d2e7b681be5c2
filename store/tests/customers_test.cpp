// The customer register in the store.
#include "store/records_json.h"
#include "test_support.h"

namespace tpv::store {
namespace {

using testing::StoreTest;

// Fills the columns that have no default in the schema; updatedAt stays absent, as in a customer
// never edited.
Customer customer(std::int64_t id, std::string cif, std::string name) {
  Customer c;
  c.id = id;
  c.cifNif = std::move(cif);
  c.nombreFiscal = std::move(name);
  c.createdAt = "2026-03-01T09:30:00.000Z";
  return c;
}

TEST_F(StoreTest, CustomersRoundTripWithEveryField) {
  auto full = customer(1735725600000, "B12345678", "Empresa S.L.");
  // Accented letters and commas in the values show that the text comes back unchanged.
  full.nombreComercial = "Bar Ñandú";
  full.direccion = "Calle Mayor, 1, 2º";
  full.codigoPostal = "28001";
  full.poblacion = "Madrid";
  full.telefono = "912345678";
  full.email = "facturas@empresa.es";
  full.activo = false;
  full.updatedAt = "2026-03-02T10:00:00.000Z";
  db->create_customer(full);
  db->create_customer(customer(5, "", ""));  // nothing is validated: an empty customer is kept
  auto list = db->get_customers();
  ASSERT_EQ(list.size(), 2u);
  // Id 5 was written second yet is listed first, so the list does not follow the order of
  // insertion.
  EXPECT_EQ(list[0].id, 5);
  EXPECT_TRUE(list[0].activo);
  EXPECT_FALSE(list[0].updatedAt);
  // Comparing the JSON forms checks all the fields toJson writes in one go.
  EXPECT_EQ(toJson(list[1]), toJson(full));
}

TEST_F(StoreTest, CustomerCreateReplacesUpdateChangesDeleteRemoves) {
  auto c = customer(1, "B1", "Uno");
  c.email = "a@b.es";
  db->create_customer(c);
  db->create_customer(customer(1, "B1", "Uno bis"));  // create by an existing id replaces the whole record
  // The second create carried no email, and the old address is gone: nothing is merged from the
  // earlier record.
  EXPECT_EQ(db->get_customers()[0].email, "");
  // The id alone selects the row, so even the tax number may change, here from B1 to B2.
  auto edited = customer(1, "B2", "Dos");
  edited.updatedAt = "2026-03-05T00:00:00Z";
  db->update_customer(edited);
  auto stored = db->get_customers()[0];
  EXPECT_EQ(stored.cifNif, "B2");
  EXPECT_EQ(stored.updatedAt, "2026-03-05T00:00:00Z");
  db->delete_customer(1);
  EXPECT_TRUE(db->get_customers().empty());
}

}  // namespace
}  // namespace tpv::store
