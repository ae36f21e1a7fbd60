// Fuzz target: the model catalogue under arbitrary filter values, and a list's catalogue
// completing a device's parameters from the first model it holds.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "src/base/kvTypes.h"
#include "src/base/teCatalogue.h"

// Splits the input into six optional filters and the XML, which takes whatever is left. The first
// half builds a model list directly and looks its models and parameters up again; the second gives
// the same XML to a device list and loads a device that names the catalogue's first model. Only an
// Exception is let pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  using namespace plu::fuzz;
  FuzzedDataProvider in(data, size);
  std::string filters[6];
  for (std::string& f : filters)
    f = in.ConsumeBool() ? in.ConsumeRandomLengthString(40) : std::string();
  const Variant xml = Variant::fromText(in.ConsumeRemainingBytesAsString());

  Contained([&] {
    auto models = CreateModelList(xml, filters[0], filters[1], filters[2], filters[3], filters[4],
                                  filters[5]);
    for (int32_t i = 0; i < models->Count(); ++i) {
      TModelItem* model = models->Items(i);
      (void)FindModelByGuid(*models, model->Guid);
      if (model->Parameters().Count() > 0)
        (void)FindParameter(model->Parameters(), model->Parameters().Items(0)->FParamName);
    }
  });

  FuzzDevicesList list;
  Contained([&] { list.SetCatalogue(xml); });
  TModelList* catalogue = list.Catalogue();
  // SetCatalogue may have raised before setting anything, and Items(0) below needs at least one
  // model.
  if (!catalogue || catalogue->Count() == 0) return 0;
  TDeviceItem* device = list.NewDevice();
  const std::string doc =
      "<Устройство Код=\"\" КодМодели=\"" + GlobalIdToStr(catalogue->Items(0)->Guid) + "\"/>";
  Contained([&] { (void)device->LoadDeviceXml(Variant::fromText(doc)); });
  return 0;
}
