import numpy as np
import pytest

import gorvu
from conftest import raises_internal
from reference import run_python

FUNCTIONS = [
    (
        "gen_sylvester",
        "gen_sylvester_py()",
        ["d"],
        "Generate matrix representation of su(d) via clock and shift",
    ),
    (
        "gen_gellmann",
        "gen_gellmann_py()",
        ["d"],
        "Generate matrix representation of su(d) via Generalized Gellmann method",
    ),
    ("gen_su2", "gen_su_py()", ["j"], "Generate matrix representation of su(2) for spin j"),
    ("gen_sl2", "gen_sl_py()", ["j"], "Generate matrix representation of sl(2) for spin j"),
    (
        "get_structure_constants",
        "get_structure_constants_py()",
        ["basis"],
        "Find the commutation coefficients for matrices in su(d)",
    ),
    (
        "get_d_coefficients",
        "get_d_coefficients_py()",
        ["basis"],
        "Find the anti-commutation coefficients for matrices in su(d)",
    ),
    (
        "su_commutator",
        "su_commutator_py()",
        ["l_a", "l_b", "f_ijk", "basis"],
        "Find the commutation result of two matrices, given the structure constants",
    ),
    (
        "cross",
        "cross_py()",
        ["l_a", "l_b", "f_ijk"],
        "Compute the cross-product of two matrices of su(d), given the structure constants",
    ),
    (
        "dot",
        "dot_py()",
        ["l_a", "l_b", "f_ijk"],
        "Compute the dot-product of two matrices of su(d), given the structure constants",
    ),
]


def test_module_attributes():
    assert gorvu.__doc__ == ""
    assert gorvu.__all__ == ["__doc__"] + [name for name, *_ in FUNCTIONS]
    assert not hasattr(gorvu, "InternalFailureException")


@pytest.mark.parametrize(("name", "message_name", "params", "doc"), FUNCTIONS)
def test_function_objects(name, message_name, params, doc):
    function = getattr(gorvu, name)
    assert type(function).__name__ == "builtin_function_or_method"
    assert function.__name__ == name
    assert function.__module__ == "gorvu"
    assert function.__self__ is gorvu
    assert function.__doc__ == doc
    assert function.__text_signature__ is None


@pytest.mark.parametrize(("name", "message_name", "params", "doc"), FUNCTIONS)
def test_matching_errors_for_every_function(name, message_name, params, doc):
    function = getattr(gorvu, name)
    with pytest.raises(TypeError) as info:
        function()
    assert str(info.value) == f"{message_name} missing required positional argument: {params[0]}"

    n = len(params)
    with pytest.raises(TypeError) as info:
        function(*range(n + 1))
    plural = "" if n == 1 else "s"
    assert str(info.value) == (
        f"{message_name} takes at most {n} positional argument{plural} ({n + 1} given)"
    )

    with pytest.raises(TypeError) as info:
        function(0, **{params[0]: 0})
    assert str(info.value) == f"{message_name} got multiple values for argument: {params[0]}"

    with pytest.raises(TypeError) as info:
        function(*range(n), zz=1)
    assert str(info.value) == f"{message_name} got an unexpected keyword argument: zz"


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (
            lambda: gorvu.gen_sylvester(3, 4),
            "gen_sylvester_py() takes at most 1 positional argument (2 given)",
        ),
        (
            lambda: gorvu.cross(1, 2, 3, 4),
            "cross_py() takes at most 3 positional arguments (4 given)",
        ),
        (lambda: gorvu.gen_su2(0.5, j=1.0), "gen_su_py() got multiple values for argument: j"),
        (
            lambda: gorvu.gen_gellmann(d=3, e=1),
            "gen_gellmann_py() got an unexpected keyword argument: e",
        ),
        (
            lambda: gorvu.gen_gellmann(3, 4, e=1),
            "gen_gellmann_py() got an unexpected keyword argument: e",
        ),
        (
            lambda: gorvu.gen_gellmann(e=1),
            "gen_gellmann_py() missing required positional argument: d",
        ),
        (
            lambda: gorvu.su_commutator(1, 2),
            "su_commutator_py() missing required positional argument: f_ijk",
        ),
        (lambda: gorvu.cross(1, 2, 3, x=0), "cross_py() got an unexpected keyword argument: x"),
        (
            lambda: gorvu.dot(1, 2, f_ijk={}, b=1, a=2),
            "dot_py() got an unexpected keyword argument: b",
        ),
        (
            lambda: gorvu.su_commutator(1, f_ijk=3, basis=4),
            "su_commutator_py() missing required positional argument: l_b",
        ),
    ],
)
def test_matching_precedence(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_keywords_in_any_order_and_caller_dict_untouched():
    a = np.array([[1], [2], [3]], dtype=complex)
    b = np.array([[5], [6], [7]], dtype=complex)
    kwargs = {"l_b": b, "f_ijk": {(0, 1, 2): 4}, "l_a": a}
    result = gorvu.dot(**kwargs)
    assert list(kwargs) == ["l_b", "f_ijk", "l_a"]
    np.testing.assert_array_equal(result, [[128], [88], [64]])


def test_conversion_type_error_is_prefixed_and_not_chained():
    with pytest.raises(TypeError) as info:
        gorvu.gen_sylvester(2.5)
    assert str(info.value) == "argument 'd': 'float' object cannot be interpreted as an integer"
    assert info.value.__cause__ is None
    assert info.value.__context__ is None


def test_type_error_subclass_is_not_wrapped():
    class Odd(TypeError):
        pass

    class Index:
        def __index__(self):
            raise Odd("odd")

    with pytest.raises(Odd, match="^odd$"):
        gorvu.gen_gellmann(Index())


def test_other_conversion_errors_pass_unchanged():
    class Index:
        def __index__(self):
            raise ValueError("no index here")

    with pytest.raises(ValueError, match="^no index here$"):
        gorvu.gen_gellmann(Index())


def test_arguments_convert_in_parameter_order():
    with pytest.raises(TypeError, match="^argument 'l_a': "):
        gorvu.su_commutator([[1j]], None, None, None)
    a = np.zeros((1, 1), complex)
    with pytest.raises(TypeError, match="^argument 'basis': "):
        gorvu.su_commutator(a, a, {}, {})
    with pytest.raises(TypeError, match="^argument 'f_ijk': "):
        gorvu.su_commutator(a, a, [], {})


def test_internal_failure_is_a_base_exception_and_later_calls_work(capfd):
    with pytest.raises(BaseException) as info:
        try:
            gorvu.get_structure_constants([])
        except Exception:  # must not catch it
            pytest.fail("InternalFailureException was caught by 'except Exception'")
    failure = info.value
    assert type(failure).__name__ == "InternalFailureException"
    assert type(failure).__module__ == "native_runtime"
    assert type(failure).__bases__ == (BaseException,)
    assert failure.args == ("index out of bounds: the len is 0 but the index is 0",)
    assert "index out of bounds" in capfd.readouterr().err

    with pytest.raises(BaseException) as again:
        gorvu.get_d_coefficients([])
    assert type(again.value) is type(failure)
    assert len(gorvu.gen_gellmann(2)) == 3


def test_internal_failure_raised_by_python_code_is_resumed(capfd):
    with pytest.raises(BaseException) as info:
        gorvu.get_structure_constants([])
    failure_class = type(info.value)

    class Index:
        def __index__(self):
            raise failure_class("raised from __index__")

    with raises_internal("raised from __index__"):
        gorvu.gen_gellmann(Index())
    err = capfd.readouterr().err
    assert "Python stack trace below:" in err
    assert "__index__" in err


def test_import_does_not_load_numpy_and_warns_nothing():
    result = run_python(
        "import sys, gorvu\n"
        "assert 'numpy' not in sys.modules\n"
        "try:\n"
        "    gorvu.get_structure_constants([])\n"
        "except BaseException:\n"
        "    pass\n"
        "assert 'numpy' not in sys.modules\n"
        "gorvu.gen_gellmann(2)\n"
        "assert 'numpy' in sys.modules\n"
    )
    assert result.returncode == 0, result.stderr
    assert "Warning" not in result.stderr


def test_missing_numpy_is_an_internal_failure():
    result = run_python(
        "import sys\n"
        "sys.modules['numpy'] = None\n"
        "import gorvu\n"
        "try:\n"
        "    gorvu.gen_gellmann(2)\n"
        "except BaseException as e:\n"
        "    assert type(e).__name__ == 'InternalFailureException', type(e)\n"
        "    assert str(e) == 'Failed to import numpy module', str(e)\n"
        "else:\n"
        "    raise SystemExit('no failure')\n"
        "assert gorvu.gen_gellmann(0) == []\n"
    )
    assert result.returncode == 0, result.stderr
