"""COEEphemeris: cost of one state by position at N = 10 and N = 10**6, and of
construction against copying its inputs. Prints ratios against baselines
measured in the same run."""

import timeit

import numpy as np

from astrovelkin.state.ephemeris import COEEphemeris


def best(fn, number, repeat=5):
    """Best time per call [s] over `repeat` runs of `number` calls."""
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def elements(n, rng):
    return {"sma": rng.uniform(7.0e6, 4.2e7, n), "ecc": rng.uniform(0.0, 0.8, n),
            "inc": rng.uniform(0.0, np.pi, n), "raa": rng.uniform(0.0, 2 * np.pi, n),
            "arp": rng.uniform(0.0, 2 * np.pi, n), "tra": rng.uniform(-np.pi, np.pi, n)}


def epochs(n):
    return np.datetime64("2024-01-01", "ns") + np.arange(n) * np.timedelta64(1, "s")


def main():
    rng = np.random.default_rng(20240301)

    small = COEEphemeris(epochs(10), **elements(10, rng))
    n = 10 ** 6
    big_elements = elements(n, rng)
    t = epochs(n)
    big = COEEphemeris(t, **big_elements)
    t_small = best(lambda: small[7], 2000)
    t_big = best(lambda: big[700_000], 2000)
    print(f"eph[i]: {t_small * 1e6:.1f} us at N = 10, {t_big * 1e6:.1f} us at N = 10**6, "
          f"ratio {t_big / t_small:.2f} (target: near 1)")

    # Construction from the stored forms against copying the same arrays
    # (the epochs as given to Time, the six elements and a mass array).
    mass = np.full(n, 500.0)
    inputs = [t, mass, *big_elements.values()]
    t_copy = best(lambda: [np.array(a) for a in inputs], 5)
    t_build = best(lambda: COEEphemeris(t, mass=mass, **big_elements), 5)
    print(f"construction (sma, ecc, tra) of 10**6 epochs: {t_build * 1e3:.1f} ms, "
          f"{t_build / t_copy:.2f} x copying the inputs ({t_copy * 1e3:.1f} ms)")

    # Construction through the kernels: perigee/apogee altitudes and mean anomaly.
    sma, ecc = big_elements["sma"], big_elements["ecc"]
    alt = {"pge": sma * (1 - ecc) - 6378137.0, "apg": sma * (1 + ecc) - 6378137.0, "mea": big_elements["tra"]}
    angles = {k: big_elements[k] for k in ("inc", "raa", "arp")}
    t_kernels = best(lambda: COEEphemeris(t, mass=mass, **alt, **angles), 3)
    print(f"construction (pge, apg, mea) of 10**6 epochs: {t_kernels * 1e3:.1f} ms, "
          f"{t_kernels / t_copy:.2f} x copying the inputs")

    t_copy_eph = best(big.copy, 5)
    print(f"copy() of 10**6 epochs: {t_copy_eph * 1e3:.1f} ms, {t_copy_eph / t_copy:.2f} x copying the inputs")


if __name__ == "__main__":
    main()
