mail          (from sample 98/02/01 12:00:00        to yamada
Subject:      ‘—¿‘—•t
‘—¿‚ğ‘—‚è‚Ü‚·B
mail          (from sample 98/01/31 23:59:59        to suzuki
Subject:      Thanks
Thank you.
