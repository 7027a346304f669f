Mail          (from sample 98/03/17 08:15:00        yamada@example
Subject:      会議の件
山田です。
明日の会議は十時からです。
Mail          (from sample 97/12/24 19:30:00        suzuki@example
Subject:      Merry Christmas
Best wishes.
-- suzuki
MAIL          (from sample 98/01/05 9:00            tanaka@example
Subject:      新年のご挨拶
本年もよろしくお願いします。
Mail          (from sample 98/03/17 08:15:00        sato@example
Subject:      Re: 会議の件
了解しました。
