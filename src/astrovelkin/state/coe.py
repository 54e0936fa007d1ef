"""Element conversions (placeholder until the numerical core lands)."""

import math

_2pi = 2.0 * math.pi


def _todo(*args, **kwargs):
    raise NotImplementedError("element conversions are not available yet")


orp_from_sma = mnm_from_sma = sv_from_coe = coe_from_sv = mea_from_tra = eca_from_tra = _todo
c_sma_from_orp = c_sma_from_mnm = c_ecc_from_sma_pge = c_ecc_from_sma_apg = _todo
c_sma_from_ecc_pge = c_sma_from_ecc_apg = c_ecc_from_pge_apg = c_sma_from_pge_apg = _todo
c_tra_from_mea = c_tra_from_eca = c_pge_from_sma_ecc = c_apg_from_sma_ecc = _todo
