#include <gtest/gtest.h>

#include "amounts.h"
#include "bridge/huella.h"
#include "bridge/registro.h"

using namespace aeat;

// Worked examples published by AEAT for the alta fingerprint: a first record
// and the record chained to it.
TEST(Huella, MatchesAeatPublishedChain) {
  HuellaFields first{"89890001K", "12345678/G33", "01-01-2024", "F1", "12.35", "123.45", "",
                     "2024-01-01T19:20:30+01:00"};
  EXPECT_EQ(huellaInput(first),
            "IDEmisorFactura=89890001K&NumSerieFactura=12345678/G33&FechaExpedicionFactura=01-01-2024&TipoFactura=F1"
            "&CuotaTotal=12.35&ImporteTotal=123.45&Huella=&FechaHoraHusoGenRegistro=2024-01-01T19:20:30+01:00");
  const std::string h1 = computeHuella(first);
  EXPECT_EQ(h1, "3C464DAF61ACB827C65FDA19F352A4E3BDC2C640E9E9FC4CC058073F38F12F60");

  HuellaFields second{"89890001K", "12345679/G34", "01-01-2024", "F1", "12.35", "123.45", h1,
                      "2024-01-01T19:20:35+01:00"};
  EXPECT_EQ(computeHuella(second), "F7B94CFD8924EDFF273501B01EE5153E4CE8F259766F88CF6ACB8935802A2B97");
}

TEST(Huella, TrimsValuesAndChangesWithEveryField) {
  HuellaFields base{"89890001K", "A-1", "01-01-2024", "F2", "2.10", "12.10", "", "2024-01-01T10:00:00+01:00"};
  HuellaFields padded = base;
  padded.numSerieFactura = "  A-1 ";
  padded.idEmisorFactura = "89890001K ";
  EXPECT_EQ(computeHuella(base), computeHuella(padded));

  const std::string reference = computeHuella(base);
  std::string HuellaFields::*fields[] = {&HuellaFields::idEmisorFactura, &HuellaFields::numSerieFactura,
                                         &HuellaFields::fechaExpedicionFactura, &HuellaFields::tipoFactura,
                                         &HuellaFields::cuotaTotal, &HuellaFields::importeTotal,
                                         &HuellaFields::huellaAnterior, &HuellaFields::fechaHoraHusoGenRegistro};
  for (auto field : fields) {
    HuellaFields changed = base;
    changed.*field += "1";
    EXPECT_NE(computeHuella(changed), reference);
  }
  EXPECT_EQ(reference.size(), 64u);
  EXPECT_EQ(reference.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(Huella, RecordUsesFormattedTotalsAndPreviousFingerprint) {
  AltaInvoice inv;
  inv.idEmisorFactura = "89890001K";
  inv.numSerieFactura = "12345678/G33";
  inv.fechaExpedicion = "01-01-2024";
  inv.tipoFactura = "F1";
  inv.desglose = {{"01", "01", "S1", 1000, 11000, 1100}, {"01", "01", "S1", 2100, 500, 135}};
  inv.importeTotalCents = 12345;
  EXPECT_EQ(inv.cuotaTotalCents(), 1235);
  auto first = makeRegistroAlta(inv, std::nullopt, {}, "2024-01-01T19:20:30+01:00");
  EXPECT_EQ(first.huella, "3C464DAF61ACB827C65FDA19F352A4E3BDC2C640E9E9FC4CC058073F38F12F60");

  inv.numSerieFactura = "12345679/G34";
  auto second = makeRegistroAlta(inv, ChainLink{"89890001K", "12345678/G33", "01-01-2024", first.huella}, {},
                                 "2024-01-01T19:20:35+01:00");
  EXPECT_EQ(second.huella, "F7B94CFD8924EDFF273501B01EE5153E4CE8F259766F88CF6ACB8935802A2B97");

  // The stored form rebuilds the same record after a restart.
  auto copy = registroFromJson(toJson(second));
  EXPECT_EQ(toJson(copy), toJson(second));
}
