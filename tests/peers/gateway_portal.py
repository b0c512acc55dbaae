"""The HTML pages of the fake gateway's portal."""

import html

ACCOUNT_PAGE = """<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>Zorvel Tamsel 账号</title></head>
<body>
<h1>Zorvel Tamsel 账号</h1>
<p id="state">{state}</p>
<p id="balance">{balance}</p>
<form id="sign-in" method="post" action="/test-sign-in">
  <input id="user" name="user" value="{default_user}">
  <button id="sign-in-button" type="submit">测试登录</button>
</form>
<p><a id="sign-out" href="/test-sign-out">退出登录</a></p>
<p><a id="help-link" href="/help.html">帮助</a></p>
<p><a id="other-link" href="https://{other_host}/elsewhere">其他网站</a></p>
<p><a id="redirect-away" href="/redirect-away">经跳转去其他网站</a></p>
<p><a id="help-blank" href="/help.html" target="_blank">在新窗口打开帮助</a></p>
<p><a id="other-blank" href="https://{other_host}/elsewhere" target="_blank">在新窗口打开其他网站</a></p>
<section id="wallet">
  <h2>充值</h2>
  <p><a id="checkout-link" href="https://{checkout_host}/pay?amount=100">充值 100 元</a></p>
  <p><a id="checkout-blank" href="https://{checkout_host}/pay?amount=200" target="_blank">在新窗口充值 200 元</a></p>
</section>
</body>
</html>
"""

HELP_PAGE = """<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>帮助</title></head>
<body><h1>帮助</h1><p><a id="account-link" href="/account.html">返回账号</a></p></body>
</html>
"""


def yuan(minor):
    try:
        return "¥{:,.2f}".format(float(minor) / 100)
    except (TypeError, ValueError):
        return "¥—"


def account_page(user, balance_minor, default_user, other_host, checkout_host):
    if user is None:
        state, balance = "未登录", ""
    else:
        state, balance = "已登录：" + user, "余额：" + yuan(balance_minor)
    return ACCOUNT_PAGE.format(
        state=html.escape(state), balance=html.escape(balance),
        default_user=html.escape(default_user, quote=True),
        other_host=html.escape(other_host, quote=True),
        checkout_host=html.escape(checkout_host, quote=True))
